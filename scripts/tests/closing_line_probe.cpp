// closing_line_probe.cpp: a test executable whose one test passes while the program fails, or
// hangs, outside it, as CASELOOM_PROBE_FAULT asks:
//   suite-set-up        the suite's SetUpTestSuite fails
//   environment-set-up  a global environment's SetUp fails
//   exit-hangs          the process hangs as it ends, after its closing line, until the watchdog
//   atexit-exits        an atexit handler ends the process with exit code 3 (_Exit)
//   destructor-aborts   a static object's destructor calls abort (exit code 3)
//   thread-left-joinable  a static std::thread still joinable at exit terminates (exit code 3)
// With no fault it passes. check_wine_run.py reads its closing line and scripts/wine-run's verdict.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

#include <windows.h>

namespace {

std::string fault() {
    const char* text = std::getenv("CASELOOM_PROBE_FAULT");
    return text != nullptr ? text : "";
}

class failing_environment : public testing::Environment {
    void SetUp() override { FAIL() << "the probe's environment failed to set up"; }
};

// Environments are added before the tests run, so at static initialisation.
const bool environment_added =
    fault() == "environment-set-up" && testing::AddGlobalTestEnvironment(new failing_environment) != nullptr;

void hang() {
    Sleep(INFINITE);
}

void exit_with_3() {
    std::_Exit(3);  // std::exit inside an exit handler would be undefined
}

struct aborts_when_destroyed {
    ~aborts_when_destroyed() { std::abort(); }
};

class ClosingLineProbe : public testing::Test {
protected:
    static void SetUpTestSuite() {
        if (fault() == "suite-set-up") {
            FAIL() << "the probe's suite failed to set up";
        }
    }
};

TEST_F(ClosingLineProbe, Passes) {
    if (fault() == "exit-hangs") {
        std::atexit(&hang);
    } else if (fault() == "atexit-exits") {
        std::atexit(&exit_with_3);
    } else if (fault() == "destructor-aborts") {
        static const aborts_when_destroyed destroyed_at_exit;
    } else if (fault() == "thread-left-joinable") {
        static const std::thread left_running(&hang);
    }
}

} // namespace
