# vsl_add_tests(<component> <libs...> [ALONE <names...>]): one test program,
# <component>_tests, of the calling folder's tests/test_*.cpp, registered with
# CTest case by case (each case still runs in a process of its own). A file
# named after ALONE (test_x, without .cpp) is a program of its own,
# <component>_test_x: for tests that need a program unlike the others (no
# module strings of their own, another folder).
#
# Every test program reuses one precompiled header of GoogleTest and the
# standard library, built once per build tree, and is compiled as a unity
# build (vsl_unity in cmake/BuildSpeed.cmake).
#
# In the optimised and the sanitizer builds the test programs themselves are
# compiled without optimisation: nearly all their compile time is code
# generation for the assertions, and the code they test is in the libraries,
# built as users run it (or as the sanitizers advise). The precompiled header
# is compiled the same way, or it would not fit.
set(VSL_TEST_OPTIMIZE "$<$<CONFIG:Release,Debug>:-O0>")
if(NOT TARGET vsl_test_pch)
  # An executable, so the header is compiled as the test programs are (PIE).
  file(WRITE ${CMAKE_BINARY_DIR}/vsl_test_pch.cpp "int main() { return 0; }\n")
  add_executable(vsl_test_pch ${CMAKE_BINARY_DIR}/vsl_test_pch.cpp)
  vsl_not_shipped(vsl_test_pch)
  target_link_libraries(vsl_test_pch PRIVATE GTest::gtest)
  target_compile_options(vsl_test_pch PRIVATE ${VSL_TEST_OPTIMIZE})
  target_precompile_headers(vsl_test_pch PRIVATE
    <gtest/gtest.h> <algorithm> <atomic> <chrono> <cstdint> <cstring> <filesystem>
    <fstream> <functional> <map> <memory> <optional> <set> <sstream> <string>
    <thread> <vector>)
endif()

# vsl_fixture(<target>): builds a test-only library into the fixture folder.
function(vsl_fixture target)
  set_target_properties(${target} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${VSL_FIXTURE_DIR} VSL_TEST_ONLY ON)
endfunction()

# vsl_test_beside(<test program> <targets...>): the targets' files, linked
# into the test program's folder. An in-process test stands where its module
# would, and finds there what the module keeps beside itself.
function(vsl_test_beside program)
  add_dependencies(${program} ${ARGN})
  foreach(t IN LISTS ARGN)
    add_custom_command(TARGET ${program} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E create_symlink $<TARGET_FILE:${t}> $<TARGET_FILE_DIR:${program}>/$<TARGET_FILE_NAME:${t}>)
  endforeach()
endfunction()

function(vsl_add_tests component)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "ALONE")
  set(libs ${arg_UNPARSED_ARGUMENTS})
  file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_*.cpp)
  set(shared "")
  set(programs "")
  foreach(src IN LISTS test_sources)
    get_filename_component(name ${src} NAME_WE)
    if(name IN_LIST arg_ALONE)
      list(APPEND programs ${component}_${name})
      set(sources_${component}_${name} ${src})
    else()
      list(APPEND shared ${src})
    endif()
  endforeach()
  if(shared)
    list(APPEND programs ${component}_tests)
    set(sources_${component}_tests ${shared})
  endif()
  foreach(target IN LISTS programs)
    add_executable(${target} ${sources_${target}})
    vsl_not_shipped(${target})
    vsl_unity(${target})
    target_link_libraries(${target} PRIVATE ${libs} GTest::gtest GTest::gtest_main Threads::Threads)
    target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/platform/testsupport)
    target_precompile_headers(${target} REUSE_FROM vsl_test_pch)
    # Through the precompiled header the standard library's inlined string
    # copies are no longer treated as system code, and GCC 12 reports them
    # falsely as out of bounds or overflowing. In a unity file every test
    # file but the first is an included one, whose fixtures in anonymous
    # namespaces GCC would report as used by types of another file.
    target_compile_options(${target} PRIVATE ${VSL_TEST_OPTIMIZE}
                                             "$<$<CXX_COMPILER_ID:GNU>:-Wno-array-bounds;-Wno-stringop-overflow;-Wno-subobject-linkage>")
    # Every case runs in a folder of its own with its own registry file, its
    # loader looking in the fixture folder too.
    set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/cmake/case_folder.sh)
    gtest_discover_tests(${target}
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      PROPERTIES ENVIRONMENT "VSLDIAG_TEST_SOURCE=${CMAKE_CURRENT_SOURCE_DIR}/tests"
      DISCOVERY_TIMEOUT 60)
  endforeach()
  # The programs, for the caller's own additions: <component>_TEST_PROGRAMS.
  set(${component}_TEST_PROGRAMS ${programs} PARENT_SCOPE)
endfunction()
