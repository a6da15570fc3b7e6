# vsl_add_tests(<component> <libs...>): one test program per tests/test_*.cpp of
# the calling folder, each registered with CTest case by case.
function(vsl_add_tests component)
  file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_*.cpp)
  foreach(src IN LISTS test_sources)
    get_filename_component(name ${src} NAME_WE)
    set(target ${component}_${name})
    add_executable(${target} ${src})
    target_link_libraries(${target} PRIVATE ${ARGN} GTest::gtest GTest::gtest_main Threads::Threads)
    target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/platform/testsupport)
    gtest_discover_tests(${target}
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      PROPERTIES ENVIRONMENT "VSLDIAG_TEST_SOURCE=${CMAKE_CURRENT_SOURCE_DIR}/tests"
      DISCOVERY_TIMEOUT 60)
  endforeach()
endfunction()
