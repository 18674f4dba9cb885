# GoogleTest, built with the same compiler as everything else: from a source tree when one
# is there (Debian's /usr/src/googletest on the cross-build machines, or any tree given as
# BASICDRAG_GTEST_SOURCE), otherwise downloaded by CMake's FetchContent (a Windows machine).
if(CMAKE_HOST_WIN32)
  set(_basicdrag_gtest_default "")
else()
  set(_basicdrag_gtest_default /usr/src/googletest)
endif()
set(BASICDRAG_GTEST_SOURCE "${_basicdrag_gtest_default}" CACHE PATH "GoogleTest sources (empty: download)")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
# The tests use the same C runtime as the module (MSVC's default, the DLL one).
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
if(BASICDRAG_GTEST_SOURCE AND EXISTS "${BASICDRAG_GTEST_SOURCE}/CMakeLists.txt")
  add_subdirectory(${BASICDRAG_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
else()
  include(FetchContent)
  FetchContent_Declare(googletest
    URL https://github.com/google/googletest/archive/refs/tags/v1.14.0.tar.gz
    URL_HASH SHA256=8ad598c73ad796e0d8280b082cebd82a630d73e73cd3c70057938a6501bba5d7
    DOWNLOAD_EXTRACT_TIMESTAMP TRUE
    SYSTEM)
  FetchContent_MakeAvailable(googletest)
endif()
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
