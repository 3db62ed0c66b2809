// command_run.h: a program the collection runs, bounded in time and by the run's cancel.
//
// The program and every process it starts form one job (process_job.h), so nothing it started
// outlives the call. The time limit counts from the call, the start of the program included
// (a start can stall on a sick system). When it passes, the whole tree is ended (a program that
// appears only after that is ended before it runs), "Command timed out after N ms and was ended:
// <command>" goes to "support.log" and run_command answers nothing. A program that ends within
// its limit gives its exit code, for the caller to judge with what it left (child_output.h).
// When the task that runs it is cancelled (Cancel closes the collection run's task container),
// the tree is ended at once, which also ends the start, the reading of its output and the wait
// for it, and zel::tasklib::canceled_exception leaves run_command.
//
//   zel::support_fwk::command_request request{command, false, limit_ms};
//   request.output = [&](const uint8_t* bytes, size_t count) { ... };
//   const std::optional<DWORD> exit_code = zel::support_fwk::run_command(request);
//   if (!exit_code) return ERROR_TIMEOUT;
#pragma once
#include "framework/core/processes/process_handles.h"
#include "framework/core/processes/process_runner.h"

#include <functional>
#include <optional>
#include <string>

#include <windows.h>

namespace zel::support_fwk {

struct command_request {
    std::wstring command;
    bool visible = false;
    DWORD limit_ms = INFINITE;
    // The standard output, block by block, when it is captured.
    sys::output_sink output;
    // The process runner's creation hook (called only when the output is captured).
    std::function<void(bool)> creation_hook;
    // Called once the program runs, before the wait for its end.
    std::function<void(const process::process_handles&)> started;
};

// The program's exit code when it ended within its limit; nothing when it was ended at the
// limit. Throws the process runner's errors ("Unable to retrieve exit status for process '...'!"
// among them) and zel::tasklib::canceled_exception.
std::optional<DWORD> run_command(const command_request& request);

} // namespace zel::support_fwk
