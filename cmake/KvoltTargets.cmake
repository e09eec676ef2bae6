# kvolt_layer(NAME SOURCES ... DEPS ...): the static library of one layer,
# target kvolt_NAME, sources under src/NAME, includes rooted at src/.
function(kvolt_layer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(kvolt_${name} STATIC ${ARG_SOURCES})
  target_include_directories(kvolt_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(kvolt_${name} PUBLIC ${ARG_DEPS})
endfunction()

# kvolt_test(NAME SOURCES ... DEPS ...): one GoogleTest executable registered
# with CTest under NAME.
function(kvolt_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE kvolt_test_support ${ARG_DEPS} GTest::gtest GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name})
  if(ARG_TIMEOUT)
    set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  endif()
endfunction()

# kvolt_bench(NAME SOURCES ... DEPS ...): one Google Benchmark executable.
function(kvolt_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  # The test support: temporary directory, seeded random source, wallet fixtures.
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} kvolt_test_support benchmark::benchmark benchmark::benchmark_main)
endfunction()
