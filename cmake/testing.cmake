# A test's time-out only ends a test that hangs; it must never end one that a slow machine merely
# takes long over. Each time-out given here is a native machine's generous bound. ctest scales it
# when it runs, by the machine's pace that the sandbox measured at its start (CASELOOM_PACE; see
# scripts/setup_bounds.py, which holds the same rule): a test gets its bound times the pace times
# three, for load that grows during the run, up to an hour (a time-out already above an hour
# stays as given). The scaled values are set by one file that ctest reads after every test is
# defined (zel_scale_test_timeouts, called last). A limit that is itself under test lives inside
# the test, not here.
set_property(GLOBAL PROPERTY ZEL_TEST_TIMEOUTS "")

# Records a test's native bound; `program` marks a test executable, whose scripts/wine-run ends
# the program a little before ctest would, so that what it printed is still shown. The bound is
# also the test's cost: ctest starts the costly tests first, so that on a fresh build folder (no
# times of earlier runs) the longest ones do not start last and lengthen the whole run.
function(zel_record_test_timeout name native program)
    set_property(GLOBAL APPEND PROPERTY ZEL_TEST_TIMEOUTS "${name}:${native}:${program}")
    set_tests_properties(${name} PROPERTIES COST ${native})
endfunction()

# Writes the file that scales every recorded time-out when ctest runs, and hands it to ctest from
# a directory of its own added last, so that ctest reads it after every test is defined.
function(zel_scale_test_timeouts)
    get_property(timeouts GLOBAL PROPERTY ZEL_TEST_TIMEOUTS)
    set(script [=[
# Written by cmake/testing.cmake: every test's time-out scaled by the pace the sandbox measured.
set(pace "$ENV{CASELOOM_PACE}")
if(NOT pace MATCHES "^[0-9]+$" OR pace LESS 1)
    set(pace 20)    # not measured: the slowest machine's pace
endif()
function(zel_scaled_timeout name native program)
    math(EXPR timeout "${native} * 3 * ${pace}")
    if(timeout GREATER 3600)
        set(timeout 3600)
    endif()
    if(timeout LESS native)
        set(timeout ${native})
    endif()
    if(program)
        math(EXPR program_limit "${timeout} - 30")
        set_tests_properties(${name} PROPERTIES TIMEOUT ${timeout} ENVIRONMENT_MODIFICATION
            "CASELOOM_WINE_TIMEOUT=set:${program_limit};CASELOOM_CLOSING_LINE=set:1")
    else()
        set_tests_properties(${name} PROPERTIES TIMEOUT ${timeout})
    endif()
endfunction()
]=])
    foreach(entry IN LISTS timeouts)
        string(REPLACE ":" ";" fields "${entry}")
        list(GET fields 0 name)
        list(GET fields 1 native)
        list(GET fields 2 program)
        string(APPEND script "zel_scaled_timeout([=[${name}]=] ${native} ${program})\n")
    endforeach()
    file(WRITE "${PROJECT_BINARY_DIR}/test_timeouts/scaled_timeouts.cmake" "${script}")
    add_subdirectory("${PROJECT_SOURCE_DIR}/cmake/test_timeouts" "${PROJECT_BINARY_DIR}/test_timeouts")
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
    # A test executable passes only with the test main's closing line too (scripts/wine-run):
    # Wine records 0 for a program a Linux signal killed before its end.
    set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}")
    zel_record_test_timeout(${T_NAME} ${T_TIMEOUT} 1)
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
    zel_record_test_timeout(${T_NAME} ${T_TIMEOUT} 0)
    set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}"
        SKIP_RETURN_CODE 77
        ENVIRONMENT "CASELOOM_SOURCE_DIR=${PROJECT_SOURCE_DIR};CASELOOM_BUILD_DIR=${PROJECT_BINARY_DIR};CASELOOM_EXIT_CODE_LAUNCHER=$<TARGET_FILE:exit_code_launcher>;CASELOOM_DESKTOP_KEEPER=$<TARGET_FILE:desktop_keeper>")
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
