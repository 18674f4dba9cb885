# GoogleTest from Debian's sources, built with the same cross compiler.
set(BASICDRAG_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(${BASICDRAG_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
include(GoogleTest)

# Our test entry point (GoogleTest's, inside a job that ends the test's child processes).
add_library(basicdrag_test_main STATIC ${CMAKE_SOURCE_DIR}/tests/support/TestMain.cpp)
target_link_libraries(basicdrag_test_main PUBLIC GTest::gmock GTest::gtest)

# basicdrag_add_test(name [SERIAL] SOURCES ... LIBS ...): one test executable whose cases
# CTest discovers and runs one per process under Wine. SERIAL: its cases never run beside
# another test (they use the suite's fixed pipe and event names).
function(basicdrag_add_test name)
  cmake_parse_arguments(T "SERIAL" "" "SOURCES;LIBS" ${ARGN})
  set(serial FALSE)
  if(T_SERIAL)
    set(serial TRUE)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} basicdrag_test_main GTest::gmock ${BASICDRAG_WIN32_LIBS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  add_dependencies(${name} basicdrag_res)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin PROPERTIES TIMEOUT 120 RUN_SERIAL ${serial})
endfunction()
