// runner_test_support.h: running the test child program and system tools from tests.
//
// runner_child.exe (built beside the test executable) prints a known byte pattern, sleeps and
// exits with a given code; run_captured runs any command line through zel::sys::process_runner
// with its output captured.
//
//   const auto run = run_captured(runner_child_command(100, 0, 7));
//   EXPECT_EQ(run.exit_code, 7u);
//   EXPECT_EQ(run.output, runner_child_output(100));
#pragma once
#include "framework/core/processes/process_handles.h"

#include <cstdint>
#include <string>
#include <vector>

#include <windows.h>

namespace zel::test_support {

// "<quoted path of runner_child.exe> <bytes> <sleep_ms> <exit_code>"
std::wstring runner_child_command(unsigned long bytes, unsigned long sleep_ms, unsigned long exit_code);

// The bytes runner_child.exe prints for a count.
std::vector<uint8_t> runner_child_output(unsigned long bytes);

struct captured_run {
    DWORD exit_code = 0;
    bool timed_out = false;
    std::vector<uint8_t> output;
    DWORD elapsed_ms = 0;
};

// Runs the command line, its output captured, with a time limit that only ends a hang: the hang
// bound of native_ms (testing/hang_bound.h; INFINITE stays INFINITE).
captured_run run_captured(const std::wstring& command_line, DWORD native_ms = 60000);

// The captured output as text (the tools write ASCII here).
std::string output_text(const captured_run& run);

// Ends a child that a test left running, when its handles record still holds one.
void end_child(process::process_handles& child);

} // namespace zel::test_support
