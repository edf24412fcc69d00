# Read by CTest when it starts (see tests/CMakeLists.txt): one test per GoogleTest suite of
# ${binary} that ${QUENWICK_CTEST_FILTER} selects, each named ${QUENWICK_TEST_PREFIX}<Suite>.
if(NOT EXISTS "${binary}")
  add_test("${QUENWICK_TEST_PREFIX}NotBuilt" "${binary}")
  return()
endif()

execute_process(COMMAND "${binary}" --gtest_list_tests "--gtest_filter=${QUENWICK_CTEST_FILTER}"
  OUTPUT_VARIABLE listing RESULT_VARIABLE listed TIMEOUT 120)
if(NOT listed EQUAL 0)
  add_test("${QUENWICK_TEST_PREFIX}ListingFailed" "${binary}" --gtest_list_tests)
  return()
endif()

string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  # Suites start in the first column and end with a dot; their tests are indented.
  if(line MATCHES "^([A-Za-z0-9_]+)\\.")
    set(suite "${CMAKE_MATCH_1}")
    add_test("${QUENWICK_TEST_PREFIX}${suite}" "${binary}" "--gtest_filter=${suite}.*")
    # Without a display JUCE tries ":0.0", which may be an on-screen test's own X server that
    # goes away mid-test: these tests run with none.
    set_tests_properties("${QUENWICK_TEST_PREFIX}${suite}" PROPERTIES TIMEOUT 900 ENVIRONMENT "DISPLAY=:none"
      FAIL_REGULAR_EXPRESSION "${QUENWICK_NOTHING_RAN}")
  endif()
endforeach()
