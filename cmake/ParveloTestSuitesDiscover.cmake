# Runs inside ctest: lists the executable's suites when it (or this script) is newer than the
# last list, then declares one test per suite. Variables come from the include file that
# parvelo_discover_test_suites() generates.
if(NOT EXISTS "${PARVELO_SUITES_LIST}"
   OR "${PARVELO_SUITES_EXECUTABLE}" IS_NEWER_THAN "${PARVELO_SUITES_LIST}"
   OR "${CMAKE_CURRENT_LIST_FILE}" IS_NEWER_THAN "${PARVELO_SUITES_LIST}")
    if(NOT EXISTS "${PARVELO_SUITES_EXECUTABLE}")
        message(FATAL_ERROR "Test executable ${PARVELO_SUITES_EXECUTABLE} is not built")
    endif()
    execute_process(COMMAND "${PARVELO_SUITES_EXECUTABLE}" --gtest_list_tests
        WORKING_DIRECTORY "${PARVELO_SUITES_WORKDIR}"
        OUTPUT_VARIABLE listing RESULT_VARIABLE status TIMEOUT 120)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${PARVELO_SUITES_EXECUTABLE} --gtest_list_tests failed: ${status}")
    endif()
    # "Suite.  # TypeParam = …" starts a suite; "  Case  # GetParam() = …" is one of its cases.
    string(REPLACE ";" "\\;" listing "${listing}")
    string(REPLACE "\n" ";" lines "${listing}")
    set(script "")
    set(suite "")
    set(cases 0)
    macro(_parvelo_flush_suite)
        if(NOT suite STREQUAL "")
            math(EXPR cost "${cases} * ${PARVELO_SUITES_WEIGHT}")
            string(REPLACE "/" "_" report "${suite}")
            # A suite named WindowManager… minimises and hides real windows. (No MATCHES here: the
            # caller still reads the next suite's name from CMAKE_MATCH_1.)
            set(command "\"${PARVELO_SUITES_EXECUTABLE}\"")
            string(FIND "${suite}" "WindowManager" desktop)
            if(desktop EQUAL 0)
                set(command "bash \"${PARVELO_SUITES_DESKTOP}\" ${command}")
            endif()
            string(APPEND script
"add_test([=[${suite}]=] ${command} [=[--gtest_filter=${suite}.*]=] \
[=[--gtest_output=xml:${PARVELO_SUITES_RESULTS}/${report}.xml]=])
set_tests_properties([=[${suite}]=] PROPERTIES WORKING_DIRECTORY \"${PARVELO_SUITES_WORKDIR}\" \
TIMEOUT ${PARVELO_SUITES_TIMEOUT} COST ${cost})
")
        endif()
    endmacro()
    foreach(line IN LISTS lines)
        if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
            _parvelo_flush_suite()
            set(suite "${CMAKE_MATCH_1}")
            set(cases 0)
        elseif(line MATCHES "^  [^ ]")
            math(EXPR cases "${cases} + 1")
        endif()
    endforeach()
    _parvelo_flush_suite()
    file(WRITE "${PARVELO_SUITES_LIST}" "${script}")
endif()
include("${PARVELO_SUITES_LIST}")
