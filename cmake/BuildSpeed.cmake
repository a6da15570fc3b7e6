# Build speed: a faster linker where Debian's mold or lld is installed, and
# ccache where it is installed and its cache can be written. Neither is
# required; without them the build is the same, only slower.
option(VSL_FAST_LINKER "Link with mold or lld when installed" ON)
if(VSL_FAST_LINKER)
  find_program(VSL_MOLD mold)
  find_program(VSL_LLD ld.lld)
  if(VSL_MOLD)
    add_link_options(-fuse-ld=mold)
  elseif(VSL_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

option(VSL_CCACHE "Compile through ccache when installed and its cache is writable" ON)
find_program(VSL_CCACHE_PROGRAM ccache)
if(VSL_CCACHE AND VSL_CCACHE_PROGRAM AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  execute_process(COMMAND ${VSL_CCACHE_PROGRAM} -k cache_dir OUTPUT_VARIABLE vsl_ccache_dir
                  OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE vsl_ccache_status ERROR_QUIET)
  if(vsl_ccache_status EQUAL 0 AND vsl_ccache_dir)
    execute_process(COMMAND ${CMAKE_COMMAND} -E make_directory ${vsl_ccache_dir} RESULT_VARIABLE vsl_made ERROR_QUIET)
    execute_process(COMMAND ${CMAKE_COMMAND} -E touch ${vsl_ccache_dir}/.vsl-writable RESULT_VARIABLE vsl_touched
                    ERROR_QUIET)
    if(vsl_made EQUAL 0 AND vsl_touched EQUAL 0)
      # Precompiled headers are cacheable only with this sloppiness; paths
      # relative to the source tree let clones share the cache.
      set(vsl_launcher ${CMAKE_COMMAND} -E env
          CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
          CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} ${VSL_CCACHE_PROGRAM})
      set(CMAKE_C_COMPILER_LAUNCHER ${vsl_launcher})
      set(CMAKE_CXX_COMPILER_LAUNCHER ${vsl_launcher})
      message(STATUS "Compiling through ccache (${vsl_ccache_dir})")
    endif()
  endif()
endif()

# vsl_unity(<target>): compiles the target's sources a few at a time as one
# translation unit (a unity build), so that the headers they share are read
# once for each group instead of once for each file. For the large libraries
# and the test programs; VSL_UNITY=OFF compiles every file alone.
option(VSL_UNITY "Unity builds of the large libraries and the test programs" ON)
set(VSL_UNITY_BATCH 8 CACHE STRING "Source files per unity translation unit")
function(vsl_unity target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ${VSL_UNITY} UNITY_BUILD_BATCH_SIZE ${VSL_UNITY_BATCH})
endfunction()

# vsl_std_pch(): every library of this project with at least
# VSL_PCH_MIN_SOURCES C++ files of its own compiles them against a
# precompiled header of the standard headers most of them include, read
# once per library instead of once per file. Call it after the last
# add_subdirectory. Targets with a precompiled header of their own keep it;
# VSL_PCH=OFF compiles without.
option(VSL_PCH "Precompiled standard headers for the libraries" ON)
set(VSL_PCH_MIN_SOURCES 6 CACHE STRING "C++ files a library needs for a precompiled header")
set(vsl_std_pch_headers
    <algorithm> <array> <atomic> <cctype> <cerrno> <chrono> <cstddef> <cstdint> <cstdio> <cstdlib> <cstring>
    <filesystem> <fstream> <functional> <map> <memory> <mutex> <optional> <set> <sstream> <string>
    <string_view> <thread> <vector>)
function(vsl_std_pch_dir dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC|SHARED|MODULE|OBJECT)_LIBRARY$")
      continue()
    endif()
    get_target_property(own ${target} PRECOMPILE_HEADERS)
    get_target_property(reused ${target} PRECOMPILE_HEADERS_REUSE_FROM)
    if(own OR reused)
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.(cpp|cc|cxx)$")
    list(LENGTH sources count)
    if(count GREATER_EQUAL VSL_PCH_MIN_SOURCES)
      foreach(header IN LISTS vsl_std_pch_headers)
        target_precompile_headers(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${header}>)
      endforeach()
      # A file with options of its own (an instruction set) cannot use a
      # header precompiled without them.
      get_target_property(target_dir ${target} SOURCE_DIR)
      foreach(source IN LISTS sources)
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${target_dir})
        get_source_file_property(options ${source} TARGET_DIRECTORY ${target} COMPILE_OPTIONS)
        get_source_file_property(flags ${source} TARGET_DIRECTORY ${target} COMPILE_FLAGS)
        if(options OR flags)
          set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
        endif()
      endforeach()
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    vsl_std_pch_dir(${sub})
  endforeach()
endfunction()
function(vsl_std_pch)
  if(VSL_PCH)
    vsl_std_pch_dir(${PROJECT_SOURCE_DIR})
  endif()
endfunction()
