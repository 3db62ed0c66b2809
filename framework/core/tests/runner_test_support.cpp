// runner_test_support.cpp: running the test child program and system tools (see runner_test_support.h).
#include "framework/core/tests/runner_test_support.h"

#include "framework/core/processes/process_runner.h"
#include "framework/core/tests/child_process.h"
#include "testing/hang_bound.h"

namespace zel::test_support {

// Runs child programs for tests and collects what they print. runner_child_command and
// runner_child_output belong together: given the same byte count, one builds the command and the
// other the output to expect. run_captured runs a command line with a time limit, records its
// result and ends the child if it is still running.
std::wstring runner_child_command(unsigned long bytes, unsigned long sleep_ms, unsigned long exit_code) {
    return L"\"" + beside_own_executable(L"runner_child.exe") + L"\" " + std::to_wstring(bytes) + L" " +
           std::to_wstring(sleep_ms) + L" " + std::to_wstring(exit_code);
}

std::vector<uint8_t> runner_child_output(unsigned long bytes) {
    std::vector<uint8_t> output(bytes);
    for (unsigned long index = 0; index < bytes; ++index) {
        // Must stay the same formula as in runner_child.cpp; byte 251 is 0 again.
        output[index] = static_cast<uint8_t>(index % 251);
    }
    return output;
}

captured_run run_captured(const std::wstring& command_line, DWORD native_ms) {
    captured_run run;
    process::process_handles child;
    sys::process_runner runner(command_line, false, hang_bound_ms(native_ms), child);
    runner.create_pipe(run.output);
    const ULONGLONG start = GetTickCount64();
    run.exit_code = runner.run();
    run.elapsed_ms = static_cast<DWORD>(GetTickCount64() - start);
    run.timed_out = runner.timed_out();
    end_child(child);
    return run;
}

std::string output_text(const captured_run& run) {
    return std::string(run.output.begin(), run.output.end());
}

void end_child(process::process_handles& child) {
    // A zero wait only asks: WAIT_TIMEOUT means the process still runs.
    if (child.process && WaitForSingleObject(child.process.get(), 0) == WAIT_TIMEOUT) {
        TerminateProcess(child.process.get(), 1);
        // TerminateProcess returns before the process has ended, hence the second wait.
        WaitForSingleObject(child.process.get(), hang_bound_ms(10000));
    }
}

} // namespace zel::test_support
