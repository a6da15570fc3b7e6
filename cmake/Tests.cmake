# vsl_add_tests(<component> <libs...>): one test program per tests/test_*.cpp of
# the calling folder, each registered with CTest case by case.
#
# Every test program reuses one precompiled header of GoogleTest and the
# standard library, built once per build tree.
#
# In the optimised build the test programs themselves are compiled without
# optimisation: nearly all their compile time is code generation for the
# assertions, and the code they test is in the libraries, built as users run
# it. The precompiled header is compiled the same way, or it would not fit.
set(VSL_TEST_OPTIMIZE "$<$<CONFIG:Release>:-O0>")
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
  set_target_properties(${target} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${VSL_FIXTURE_DIR})
endfunction()

function(vsl_add_tests component)
  file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_*.cpp)
  foreach(src IN LISTS test_sources)
    get_filename_component(name ${src} NAME_WE)
    set(target ${component}_${name})
    add_executable(${target} ${src})
    vsl_not_shipped(${target})
    target_link_libraries(${target} PRIVATE ${ARGN} GTest::gtest GTest::gtest_main Threads::Threads)
    target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/platform/testsupport)
    target_precompile_headers(${target} REUSE_FROM vsl_test_pch)
    # Through the precompiled header the standard library's inlined string
    # copies are no longer treated as system code, and GCC 12 reports them
    # falsely as out of bounds or overflowing.
    target_compile_options(${target} PRIVATE ${VSL_TEST_OPTIMIZE}
                                             "$<$<CXX_COMPILER_ID:GNU>:-Wno-array-bounds;-Wno-stringop-overflow>")
    # Every case runs in a folder of its own with its own registry file, its
    # loader looking in the fixture folder too.
    set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/cmake/test_folder.sh)
    gtest_discover_tests(${target}
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      PROPERTIES ENVIRONMENT "VSLDIAG_TEST_SOURCE=${CMAKE_CURRENT_SOURCE_DIR}/tests"
      DISCOVERY_TIMEOUT 60)
  endforeach()
endfunction()
