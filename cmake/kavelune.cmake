# Helpers shared by every library folder.

# kavel_library(<name> SOURCES ... [DEPS ...])
# A static library whose headers are included by path from src/.
function(kavel_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  if(KAVELUNE_DOUBLE)
    target_compile_definitions(${name} PUBLIC KAVELUNE_DOUBLE=1)
  endif()
endfunction()

# kavel_tests(<name> [PLAIN_MAIN] SOURCES ... DEPS ...)
# One GoogleTest executable per library; each test case is a ctest test. Its
# main fails a test on an unexpected engine warning (kavel-log/testing);
# PLAIN_MAIN keeps GoogleTest's own main, for the logging library's tests,
# which install logging themselves.
function(kavel_tests name)
  if(NOT KAVELUNE_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "PLAIN_MAIN" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_PLAIN_MAIN)
    set(_main GTest::gtest_main)
  else()
    set(_main kavel-test-main)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock ${_main})
  target_compile_definitions(${name} PRIVATE
    KAVEL_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()

# kavel_bench(<name> SOURCES ... DEPS ...)
# Benchmarks include shared test support from a library's testing/ folder,
# never from its tests/.
function(kavel_bench name)
  if(NOT KAVELUNE_BUILD_BENCH)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  # Shared benchmark pieces are included by path from the root: "bench/common/...".
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
  # `make bench` runs every <build>/bench/bench_* binary.
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

# kavel_gcc12_false_alarm(<warning> <source>...)
# g++ 12 reports some warnings from deep inside libstdc++ and Eigen after
# inlining where no fault exists (a copied std::variant's storage and
# Eigen::JacobiSVD's singular values as -Wmaybe-uninitialized). This turns
# <warning> off for the named sources only, and only
# under g++ 12, so that a KAVELUNE_WERROR build passes while every other unit
# and every other compiler still reports it.
function(kavel_gcc12_false_alarm warning)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_OPTIONS -Wno-${warning})
  endif()
endfunction()
