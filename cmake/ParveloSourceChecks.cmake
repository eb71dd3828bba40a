# The tree's own rules (layers and feature order, store paths, folder sizes, the co_await forms
# that g++ 12 miscompiles) run as a step that every library waits for, so that a breach stops
# `make run` as it stops the tests. The step reruns only when a source or a check changes.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
file(GLOB_RECURSE parvelo_checked_sources CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/src/*.cpp ${PROJECT_SOURCE_DIR}/src/*.h
    ${PROJECT_SOURCE_DIR}/backend/*.cpp ${PROJECT_SOURCE_DIR}/backend/*.h
    ${PROJECT_SOURCE_DIR}/tests/*.cpp ${PROJECT_SOURCE_DIR}/tests/*.h
    ${PROJECT_SOURCE_DIR}/bench/*.cpp ${PROJECT_SOURCE_DIR}/bench/*.h)
set(parvelo_source_checks_stamp ${PROJECT_BINARY_DIR}/source_checks.stamp)
add_custom_command(OUTPUT ${parvelo_source_checks_stamp}
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/check_layers.py
        --root ${PROJECT_SOURCE_DIR}
        --qt-include-root ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_HEADERS}
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/check_coawait.py
        --root ${PROJECT_SOURCE_DIR}
    COMMAND ${CMAKE_COMMAND} -E touch ${parvelo_source_checks_stamp}
    DEPENDS ${PROJECT_SOURCE_DIR}/scripts/check_layers.py
        ${PROJECT_SOURCE_DIR}/scripts/check_coawait.py ${parvelo_checked_sources}
    COMMENT "Checking the layers, the feature order and the co_await forms"
    VERBATIM)
add_custom_target(parvelo_source_checks DEPENDS ${parvelo_source_checks_stamp})
foreach(library parvelo_platform parvelo_models parvelo_services parvelo_ui parvelo_backend)
    add_dependencies(${library} parvelo_source_checks)
endforeach()
