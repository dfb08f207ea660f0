# Project-wide helpers: warning flags for our own targets, tests and benchmarks.

function(qov_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

# qov_library(name SOURCES ... [DEPS ...]) — one static library per module.
function(qov_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  qov_warnings(${name})
endfunction()

# qov_test(name SOURCES ... [DEPS ...]) — a GoogleTest binary registered through gtest_discover_tests.
function(qov_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PROPERTIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE QOV_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
  qov_warnings(${name})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${ARG_PROPERTIES})
endfunction()

# qov_bench(name SOURCES ... [DEPS ...]) — a Google Benchmark program; never run by ctest.
function(qov_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
  qov_warnings(${name})
endfunction()

# Adds every listed subdirectory that has a CMakeLists.txt, in the given order.
macro(qov_subdirs)
  foreach(dir ${ARGN})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endmacro()
