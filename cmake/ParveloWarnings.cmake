# Warnings are errors for our own targets; third-party headers come in as system includes.
# Every target of ours calls this: it is where they share their compiler settings.
function(parvelo_warnings target)
    if(MSVC)
        target_compile_options(${target} PRIVATE /W4 /WX /utf-8)
    else()
        target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow
            -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Woverloaded-virtual
            -Wimplicit-fallthrough -Werror)
        if(PARVELO_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
            # In a unity unit every source is an included file, and g++ then takes a
            # coroutine frame or type that holds a file's anonymous-namespace type for a header
            # that leaks it. Each source still keeps its own anonymous namespace.
            target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
        endif()
        if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
            # clang takes a variable declared in an `if` whose initialiser is a co_await for
            # one set and never used (firestore.h keeps that form for g++ 12's sake).
            target_compile_options(${target} PRIVATE -Wno-unused-but-set-variable)
            # libstdc++ 12's std::stable_sort calls its own deprecated get_temporary_buffer,
            # which clang reports in our code; the g++ builds still catch our deprecations.
            target_compile_options(${target} PRIVATE -Wno-deprecated-declarations)
        endif()
        # No -Wnull-dereference: it only works optimised, and there g++ 12 reports checked
        # QPointer reads and inlined standard map code as "potential null dereferences".
    endif()
    # Texts are UTF-8 in the sources; keep Qt from accepting lossy conversions.
    target_compile_definitions(${target} PRIVATE QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII
        QT_NO_NARROWING_CONVERSIONS_IN_CONNECT QT_NO_URL_CAST_FROM_STRING)
    # `a + b + c` of texts builds one string rather than one per `+`, and Qt's foreach (a copy
    # of its container, which range-for does not make) stays out. Every target of ours takes
    # both, so an inline function of a shared header means the same thing in each of them.
    target_compile_definitions(${target} PRIVATE QT_USE_QSTRINGBUILDER QT_NO_FOREACH)
endfunction()

# With globbed sources, a Q_OBJECT header added later is not moc'd until AUTOMOC rescans;
# dropping its stamp at every configure (which a new file triggers) forces that rescan.
function(parvelo_rescan_moc target)
    get_target_property(binary_dir ${target} BINARY_DIR)
    file(REMOVE "${binary_dir}/${target}_autogen/timestamp")
endfunction()
