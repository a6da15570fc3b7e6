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
