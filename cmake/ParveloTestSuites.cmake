# One ctest test per GoogleTest suite, found when ctest starts (like gtest_discover_tests'
# PRE_TEST mode). A suite runs in one process: starting a sanitized Qt test executable costs
# far more than most of its cases, and cases of one suite may share a fixture set up once.
# Each suite leaves a GoogleTest XML report under <build>/test-results, so a case that fails
# or skips is still named (scripts/test_report.py sums them up). A suite named WindowManager…
# minimises and hides real windows: it runs on a private X display with a window manager
# (scripts/with_window_manager.sh).
set(PARVELO_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/ParveloTestSuitesDiscover.cmake)

# parvelo_discover_test_suites(<target> WEIGHT <n> TIMEOUT <seconds>)
# WEIGHT scales a suite's case count into ctest's COST, so that the heavy suites start first
# on a clean run (ctest has no timings of its own yet there).
function(parvelo_discover_test_suites target)
    cmake_parse_arguments(ARG "" "WEIGHT;TIMEOUT" "" ${ARGN})
    set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
    set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake)
    file(GENERATE OUTPUT ${include_file} CONTENT
"set(PARVELO_SUITES_EXECUTABLE \"$<TARGET_FILE:${target}>\")
set(PARVELO_SUITES_LIST \"${list_file}\")
set(PARVELO_SUITES_WEIGHT \"${ARG_WEIGHT}\")
set(PARVELO_SUITES_TIMEOUT \"${ARG_TIMEOUT}\")
set(PARVELO_SUITES_RESULTS \"${PROJECT_BINARY_DIR}/test-results\")
set(PARVELO_SUITES_WORKDIR \"${CMAKE_CURRENT_BINARY_DIR}\")
set(PARVELO_SUITES_DESKTOP \"${PROJECT_SOURCE_DIR}/scripts/with_window_manager.sh\")
include(\"${PARVELO_SUITES_SCRIPT}\")
")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
