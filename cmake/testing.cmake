# A test's time-out only ends a test that hangs; it must never end one that a slow machine merely
# takes long over. Where 32-bit code runs through QEMU on a machine loaded by other work (a load of
# 60 and more on 8 cores), programs start and run many times slower than natively, so each
# time-out given here is a native machine's generous bound and the test gets three times that, up
# to an hour (a time-out already above an hour stays as given). A limit that is itself under test
# lives inside the test, with its own measured margin, not here.
function(zel_backstop_timeout given out)
    math(EXPR tripled "${given} * 3")
    if(tripled GREATER 3600)
        set(tripled 3600)
    endif()
    if(tripled LESS given)
        set(tripled ${given})
    endif()
    set(${out} ${tripled} PARENT_SCOPE)
endfunction()

# zel_add_test_executable(NAME <exe> SOURCES ... [LIBRARIES ...] [TIMEOUT s] [LABELS ...]
#                         [LAUNCHER command ...])
# One GoogleTest executable per module, run by ctest under Wine (the toolchain's emulator).
# LAUNCHER runs the executable through a command of its own instead (stand-in services that
# start first and end with it); the command gets the executable's path as its last argument
# and must start it under Wine itself (scripts/wine-run).
function(zel_add_test_executable)
    cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBRARIES;LABELS;LAUNCHER" ${ARGN})
    if(NOT T_TIMEOUT)
        # The watchdog of test_main.cpp bounds each test; this bounds the whole executable, which
        # on a loaded machine running 32-bit code through QEMU takes several times its usual time.
        set(T_TIMEOUT 900)
    endif()
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE zel_testing ${T_LIBRARIES})
    if(T_LAUNCHER)
        add_test(NAME ${T_NAME} COMMAND ${T_LAUNCHER} $<TARGET_FILE:${T_NAME}>)
    else()
        add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    endif()
    zel_backstop_timeout(${T_TIMEOUT} timeout)
    # scripts/wine-run ends the program a little before ctest would, so that what it printed
    # (which wine-run holds until the program ends) is still shown. A test executable passes
    # only with the test main's closing line too: Wine records 0 for a program a Linux signal
    # killed before its end.
    math(EXPR program_limit "${timeout} - 30")
    set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${timeout} LABELS "${T_LABELS}"
        ENVIRONMENT_MODIFICATION "CASELOOM_WINE_TIMEOUT=set:${program_limit};CASELOOM_CLOSING_LINE=set:1")
endfunction()

# zel_add_script_test(NAME <name> COMMAND ... [DEPENDS targets] [TIMEOUT s] [LABELS ...]
#                     [PROCESSORS n])
# A test driven from Linux (python checkers against outside peers); runs in the sandbox too.
# SLOW marks a test that takes many minutes or gigabytes: it is labelled "slow" and reports
# itself skipped unless CASELOOM_SLOW_TESTS=1 is set when ctest runs, so the everyday suite stays
# fast while the test stays registered:
#   CASELOOM_SLOW_TESTS=1 scripts/sandbox BUILD ctest --test-dir BUILD -L slow
function(zel_add_script_test)
    cmake_parse_arguments(T "SLOW" "NAME;TIMEOUT;PROCESSORS" "COMMAND;LABELS" ${ARGN})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    set(command ${T_COMMAND})
    if(T_SLOW)
        list(APPEND T_LABELS slow)
        set(command ${PROJECT_SOURCE_DIR}/scripts/slow-test ${T_COMMAND})
    endif()
    add_test(NAME ${T_NAME} COMMAND ${command})
    zel_backstop_timeout(${T_TIMEOUT} timeout)
    set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${timeout} LABELS "${T_LABELS}"
        SKIP_RETURN_CODE 77
        ENVIRONMENT "CASELOOM_SOURCE_DIR=${PROJECT_SOURCE_DIR};CASELOOM_BUILD_DIR=${PROJECT_BINARY_DIR};CASELOOM_EXIT_CODE_LAUNCHER=$<TARGET_FILE:exit_code_launcher>")
    # A test that runs several programs at once under the emulator takes as many of ctest's
    # slots, so that the tests beside it (windows answering within seconds) are not starved.
    if(T_PROCESSORS)
        set_tests_properties(${T_NAME} PROPERTIES PROCESSORS ${T_PROCESSORS})
    endif()
endfunction()

# The build's Wine prefix has one "Support.ini" and one package folder. Tests that change them
# (AutoSend, LatestPackage, the analytics GUID, packages and their staging) run one at a time.
function(zel_uses_user_files)
    set_tests_properties(${ARGN} PROPERTIES RESOURCE_LOCK caseloom_user_files)
endfunction()
