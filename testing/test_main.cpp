// test_main.cpp: the entry of every test executable.
//
// Runs GoogleTest with wide arguments, ends the process with exit code 97 when one test runs
// longer than the watchdog's time (CASELOOM_TEST_WATCHDOG seconds; by default 200 s on a native
// machine, scaled by the machine's pace: testing/hang_bound.h), so a deadlock
// fails fast instead of hanging the suite, and closes with the line "N passed, N failed". The
// time counts per test, not for the whole executable: a slow machine (32-bit code emulated, a
// loaded CI runner) stretches a whole executable well past what any single test needs.
//
// The closing line says "1 failed" when only something outside the tests failed (a suite's or a
// global environment's set-up or tear-down). Exit-time code (atexit handlers, static destructors,
// a std::thread left joinable) runs after that line and can still end the program with another
// code, so the very last exit-time handler writes "exit-time code finished, exit code N" with
// the code main returned. scripts/wine-run trusts that line, with code 0, when Wine's server has
// SIGKILLed the process and its exit code is lost. A handler that ends the process itself
// (exit, _Exit, abort) leaves no such line, and the watchdog, which can still fire while the
// process ends, writes its own line after the closing line and keeps this one from following.
//
// The system's window driver is started before the first test and before the watchdog (see
// start_window_driver), so that its one-time start never counts against a test's time bounds.
#include "testing/hang_bound.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include <windows.h>

namespace {

unsigned watchdog_seconds = 0;
std::atomic<ULONGLONG> deadline{0};  // GetTickCount64 milliseconds; 0 while no watchdog runs
std::mutex last_line;                // held by the watchdog until the process is gone

void restart_watchdog() {
    deadline = GetTickCount64() + ULONGLONG{watchdog_seconds} * 1000;
}

std::atomic<bool> main_returned{false};
std::atomic<int> main_result{0};

void write_exit_time_line() {
    if (!main_returned) {
        return;    // exit was called from elsewhere with a code this handler cannot know
    }
    const std::lock_guard<std::mutex> lock(last_line);
    std::printf("exit-time code finished, exit code %d\n", main_result.load());
    std::fflush(stdout);
}

int __cdecl register_exit_time_line() {
    std::atexit(&write_exit_time_line);
    return 0;
}

// The runtime's C initialisers (.CRT$XI*) run before every C++ constructor, of any priority
// (the framework's own first atexit registration uses 101). Registered first, the handler runs
// last: after every other atexit handler and static destructor, the test's, gtest's and the
// framework's.
[[gnu::section(".CRT$XIU"), gnu::used]] int(__cdecl* const exit_time_line_registration)() =
    &register_exit_time_line;

class summary_printer : public testing::EmptyTestEventListener {
    void OnTestProgramEnd(const testing::UnitTest& unit_test) override {
        int failed = unit_test.failed_test_count();
        if (!unit_test.Passed() && failed == 0) {
            failed = 1;    // the program failed outside its tests
        }
        const std::lock_guard<std::mutex> lock(last_line);
        std::printf("%d passed, %d failed\n", unit_test.successful_test_count(), failed);
        std::fflush(stdout);
    }
};

// Each test gets the watchdog's whole time, and so does the exit-time code after the last one.
class watchdog_restarter : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override { restart_watchdog(); }
    void OnTestProgramEnd(const testing::UnitTest&) override { restart_watchdog(); }
};

DWORD WINAPI watchdog(void*) {
    while (GetTickCount64() < deadline) {
        Sleep(1000);
    }
    const testing::TestInfo* running = testing::UnitTest::GetInstance()->current_test_info();
    const std::string name =
        running != nullptr ? std::string(running->test_suite_name()) + "." + running->name() : "outside a test";
    last_line.lock();    // never released: no closing line may follow this one
    std::printf("watchdog: %s ran longer than %u s\n", name.c_str(), watchdog_seconds);
    std::fflush(stdout);
    ExitProcess(97);
}

void start_watchdog() {
    if (const char* text = std::getenv("CASELOOM_TEST_WATCHDOG")) {
        watchdog_seconds = static_cast<unsigned>(std::strtoul(text, nullptr, 10));
    } else {
        using namespace std::chrono_literals;
        watchdog_seconds = static_cast<unsigned>(
            std::chrono::duration_cast<std::chrono::seconds>(zel::test_support::hang_bound(200s)).count());
    }
    if (watchdog_seconds != 0) {
        restart_watchdog();
        testing::UnitTest::GetInstance()->listeners().Append(new watchdog_restarter);
        CloseHandle(CreateThread(nullptr, 0, &watchdog, nullptr, 0, nullptr));
    }
}

// The first window call of a process starts the system's window driver; under Wine that is its
// display connection, which takes seconds where 32-bit code is emulated on a loaded machine. The
// framework makes such a call on first use of its process storage, for example in the first log
// line, and a test that waits five seconds for a task whose failure is logged would then wait
// for the driver. Started here, the driver is up before any test's clock runs.
void start_window_driver() {
    GetDesktopWindow();
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new summary_printer);
    // The driver's start is Wine's own, and may take longer than a short watchdog allows on a
    // loaded machine; a driver that never starts is ended by scripts/wine-run's time limit.
    start_window_driver();
    start_watchdog();
    main_result = RUN_ALL_TESTS();
    main_returned = true;
    return main_result;
}
