// The process-wide at-exit actions of a module, run in a fresh child process through the
// executable's exported unload hook: the minimum 100000, the unloading flag, the unload event
// and a failing action.
#include "framework/core/tests/anomaly_recorder.h"
#include "framework/core/tests/child_process.h"
#include "framework/core/tests/lifetime/recording_node.h"
#include "framework/core/tests/temp_test_file.h"

#include "framework/core/lifetime/at_exit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>

#include <windows.h>

namespace zel::lifetime {
namespace {

std::atomic<bool> low_action_ran{false};

std::string flags() {
    const bool signalled = WaitForSingleObject(unload_event(), 0) == WAIT_OBJECT_0;
    return std::string("unloading=") + (is_unloading() ? "1" : "0") + " event=" + (signalled ? "1" : "0");
}

// Child side: the first at-exit registrations of the process, then the unload hook.
TEST(at_exit_child, unload_hook_runs_the_high_actions) {
    const std::optional<std::wstring> report = test_support::child_report_path();
    if (!report) {
        GTEST_SKIP() << "runs only as a child of at_exit.unload_hook_runs_actions_of_100000_and_above";
    }
    std::string found = "before: " + flags();
    std::string ran;
    register_at_exit_action(new test_support::recording_node(99999, [] { low_action_ran.store(true); }));
    register_at_exit_action(new test_support::recording_node(100000, [&ran] { ran += " 100000"; }));
    register_at_exit_action(new test_support::recording_node(0xFFFFFFFF, [&ran] {
        ran += " 0xFFFFFFFF";
        throw std::runtime_error("failing action");
    }));
    size_t anomalies = 0;
    {
        const test_support::anomaly_recorder recorder;
        const auto unload =
            reinterpret_cast<void(__cdecl*)()>(GetProcAddress(GetModuleHandleW(nullptr), "on_velmora_dll_unload"));
        ASSERT_NE(unload, nullptr);
        unload();
        anomalies = recorder.reports().size();
    }
    found += " | after: " + flags() + " ran:" + ran + " anomalies=" + std::to_string(anomalies) +
             " low ran=" + (low_action_ran.load() ? "1" : "0");
    ASSERT_TRUE(test_support::write_file(*report, found));
}

TEST(at_exit, unload_hook_runs_actions_of_100000_and_above) {
    EXPECT_EQ(test_support::child_test_report(L"at_exit_child.unload_hook_runs_the_high_actions",
                                              L"at_exit_unload_report.txt"),
              "before: unloading=0 event=0 | after: unloading=1 event=1 ran: 0xFFFFFFFF 100000 "
                             "anomalies=1 low ran=0");
}

} // namespace
} // namespace zel::lifetime
