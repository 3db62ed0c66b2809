// self_protection_test.cpp: notifying the self-protection driver around command runs.
#include "support/collection/self_protection.h"

#include "framework/core/processes/process_runner.h"
#include "framework/core/tests/child_process.h"
#include "framework/core/tests/temp_test_file.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using zel::support_fwk::self_protection_after_creation;
using zel::support_fwk::self_protection_before_creation;

// Stands in for the driver: records what each DeviceIoControl call carried.
struct control_call {
    bool has_device;
    DWORD code;
    bool without_buffers;
};
std::vector<control_call> recorded_calls;

BOOL WINAPI record_control(HANDLE device, DWORD code, LPVOID input, DWORD input_size, LPVOID output,
                           DWORD output_size, LPDWORD, LPOVERLAPPED overlapped) {
    recorded_calls.push_back({device != nullptr && device != INVALID_HANDLE_VALUE, code,
                              input == nullptr && input_size == 0 && output == nullptr && output_size == 0 &&
                                  overlapped == nullptr});
    return TRUE;
}

// A command the collection engine could run: the command interpreter ending with code 3.
std::wstring system_command() {
    wchar_t system[MAX_PATH] = {};
    GetSystemDirectoryW(system, MAX_PATH);
    return L"\"" + std::wstring(system) + L"\\cmd.exe\" /c exit 3";
}

// Runs the command with captured output and the process-wide notification as creation hook.
DWORD run_with_notifications() {
    zel::process::process_handles child;
    std::vector<uint8_t> output;
    zel::sys::process_runner runner(system_command(), false, 60000, child);
    runner.create_pipe(output);
    runner.set_process_creation_hook(zel::support_fwk::notify_self_protection);
    return runner.run();
}

TEST(self_protection, device_of_each_brand) {
    struct row {
        int brand;
        const wchar_t* path;
    };
    const row rows[] = {{1, L"\\\\.\\ZELSP"}, {2, L"\\\\.\\OSTRELSP"}, {3, L"\\\\.\\ZELSP"}, {4, L"\\\\.\\ZELSP"}};
    for (const row& r : rows) {
        EXPECT_EQ(zel::support_fwk::self_protection_device_path(r.brand), r.path) << r.brand;
    }
}

TEST(self_protection, a_device_that_opens_is_told_before_and_after) {
    const zel::test_support::temp_test_file stand_in(L"self_protection_stand_in.bin");
    ASSERT_TRUE(stand_in.write("driver"));
    recorded_calls.clear();
    const zel::support_fwk::self_protection_device device(stand_in.path(), &record_control);
    ASSERT_TRUE(device.is_open());
    device.notify(true);
    device.notify(false);
    ASSERT_EQ(recorded_calls.size(), 2u);
    EXPECT_EQ(recorded_calls[0].code, self_protection_before_creation);
    EXPECT_EQ(recorded_calls[1].code, self_protection_after_creation);
    for (const control_call& call : recorded_calls) {
        EXPECT_TRUE(call.has_device);
        EXPECT_TRUE(call.without_buffers);
    }
}

TEST(self_protection, absent_devices_stay_silent) {
    // Neither product driver exists here, so the real devices do not open.
    for (int brand : {1, 2}) {
        recorded_calls.clear();
        const zel::support_fwk::self_protection_device device(zel::support_fwk::self_protection_device_path(brand),
                                                              &record_control);
        EXPECT_FALSE(device.is_open()) << brand;
        device.notify(true);
        device.notify(false);
        EXPECT_TRUE(recorded_calls.empty()) << brand;
    }
    // The process-wide hook: the command runs all the same.
    EXPECT_EQ(run_with_notifications(), 3u);
}

// Child side of process_wide_notifications_reach_the_chosen_device: a fresh process, so the
// device can still be chosen before its first use.
TEST(self_protection_child, runs_a_command_with_the_chosen_device) {
    const std::optional<std::wstring> report = zel::test_support::child_report_path();
    if (!report) {
        GTEST_SKIP() << "runs only as a child";
    }
    const zel::test_support::temp_test_file stand_in(L"self_protection_child_stand_in.bin");
    ASSERT_TRUE(stand_in.write("driver"));
    zel::support_fwk::set_self_protection_device(stand_in.path(), &record_control);
    const DWORD exit_code = run_with_notifications();
    // Chosen too late: the device in use stays the first one.
    zel::support_fwk::set_self_protection_device(L"\\\\.\\ZELSP", &DeviceIoControl);
    zel::support_fwk::notify_self_protection(true);

    std::ostringstream found;
    found << "exit " << exit_code;
    for (const control_call& call : recorded_calls) {
        found << std::hex << " " << call.code << (call.has_device && call.without_buffers ? "" : "!");
    }
    ASSERT_TRUE(zel::test_support::write_file(*report, found.str()));
}

TEST(self_protection, process_wide_notifications_reach_the_chosen_device) {
    EXPECT_EQ(zel::test_support::child_test_report(L"self_protection_child.runs_a_command_with_the_chosen_device",
                                                   L"self_protection_report.txt"),
              "exit 3 b2d6018c b2d60190 b2d6018c");
}

} // namespace
