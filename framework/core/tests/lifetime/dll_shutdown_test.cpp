// The loader's shutdown flag: false while the process runs, true in a DLL's detach at process
// exit (seen by the dll_shutdown_probe test DLL in a child process).
#include "framework/core/tests/child_process.h"

#include "framework/core/lifetime/dll_shutdown.h"

#include <gtest/gtest.h>

namespace zel::environment {
namespace {

TEST(dll_shutdown, false_while_the_process_runs) {
    EXPECT_FALSE(is_dll_shutdown_in_progress());
    EXPECT_FALSE(is_dll_shutdown_in_progress()) << "the looked-up answer again";
}

// Child side: loads the probe and keeps it loaded, so its detach runs at process exit.
TEST(dll_shutdown_child, load_probe) {
    const std::optional<std::wstring> report = test_support::child_report_path();
    if (!report) {
        GTEST_SKIP() << "runs only as a child of dll_shutdown.true_in_the_detach_of_process_exit";
    }
    ASSERT_TRUE(SetEnvironmentVariableW(L"ZEL_SHUTDOWN_REPORT", report->c_str()));
    const std::wstring probe = test_support::beside_own_executable(L"dll_shutdown_probe.dll");
    ASSERT_NE(LoadLibraryW(probe.c_str()), nullptr) << GetLastError();
}

TEST(dll_shutdown, true_in_the_detach_of_process_exit) {
    EXPECT_EQ(test_support::child_test_report(L"dll_shutdown_child.load_probe", L"osenv_dll_shutdown.txt"),
              "attach=0 exit=1");
}

} // namespace
} // namespace zel::environment
