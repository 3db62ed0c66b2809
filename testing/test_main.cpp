// test_main.cpp: the entry of every test executable.
//
// Runs GoogleTest with wide arguments, ends the process with exit code 97 when the watchdog's
// time (CASELOOM_TEST_WATCHDOG seconds, default 240) runs out, so a deadlock fails fast
// instead of hanging the suite, and closes with the line "N passed, N failed".
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include <windows.h>

namespace {

class summary_printer : public testing::EmptyTestEventListener {
    void OnTestProgramEnd(const testing::UnitTest& unit_test) override {
        std::printf("%d passed, %d failed\n", unit_test.successful_test_count(), unit_test.failed_test_count());
        std::fflush(stdout);
    }
};

DWORD WINAPI watchdog(void* seconds) {
    Sleep(static_cast<DWORD>(reinterpret_cast<uintptr_t>(seconds)) * 1000);
    std::fprintf(stderr, "watchdog: the test process ran longer than %u s\n",
                 static_cast<unsigned>(reinterpret_cast<uintptr_t>(seconds)));
    std::fflush(stderr);
    ExitProcess(97);
}

void start_watchdog() {
    unsigned seconds = 240;
    if (const char* text = std::getenv("CASELOOM_TEST_WATCHDOG")) {
        seconds = static_cast<unsigned>(std::strtoul(text, nullptr, 10));
    }
    if (seconds != 0) {
        CloseHandle(CreateThread(nullptr, 0, &watchdog, reinterpret_cast<void*>(uintptr_t{seconds}), 0, nullptr));
    }
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new summary_printer);
    start_watchdog();
    return RUN_ALL_TESTS();
}
