// command_run.cpp: a bounded, cancellable program run (see command_run.h).
#include "support/collection/command_run.h"

#include "support/collection/log/support_log.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/processes/process_job.h"
#include "framework/core/processes/run_clock.h"
#include "framework/tasks/cancellation/canceled_exception.h"
#include "framework/tasks/cancellation/cancellation_registration.h"
#include "framework/tasks/cancellation/this_task.h"
#include "framework/tasks/sync/create_event.h"

namespace zel::support_fwk {

namespace {

// How long an ended tree may take to let go of its files before the caller deletes them.
constexpr DWORD ended_tree_wait_ms = 5000;

void end_tree(sys::process_job& job, const process::process_handles& child, UINT exit_code) {
    job.end(exit_code);
    if (child.process) {
        WaitForSingleObject(child.process.get(), ended_tree_wait_ms);
    }
}

// The exit code of a child that has ended.
DWORD exit_code_of(const process::process_handles& child, const std::wstring& command) {
    DWORD exit_code = 0;
    if (!GetExitCodeProcess(child.process.get(), &exit_code)) {
        throw exceptions::error(static_cast<int32_t>(GetLastError()),
                                L"Unable to retrieve exit status for process '%ls'!", command.c_str());
    }
    return exit_code;
}

} // namespace

std::optional<DWORD> run_command(const command_request& request) {
    const sys::run_clock clock(request.limit_ms);
    sys::process_job job;
    const win::unique_handle cancelled = tasklib::detail::create_event(true, false);
    // The cancel comes on another thread; ending the tree there ends the reading and the waits
    // here, and the event ends the wait for a start that stalls.
    const tasklib::registration on_cancel = tasklib::register_cancellation_callback_without_cancelation_check(
        [&job, &cancelled] {
            job.end(ERROR_CANCELLED);
            SetEvent(cancelled.get());
        });
    if (tasklib::this_task::is_cancelled()) {
        throw tasklib::canceled_exception();
    }
    process::process_handles child;
    sys::process_runner runner(request.command, request.visible, request.started ? 0 : request.limit_ms, child);
    runner.set_job(job);
    runner.bound_start(request.limit_ms, cancelled.get());
    if (request.output) {
        runner.create_pipe(request.output);
    }
    if (request.creation_hook) {
        runner.set_process_creation_hook(request.creation_hook);
    }
    DWORD exit_code = 0;
    try {
        exit_code = runner.run();
    } catch (const exceptions::error&) {
        if (tasklib::this_task::is_cancelled()) {
            throw tasklib::canceled_exception();
        }
        throw;
    }
    bool timed_out = runner.timed_out();
    if (request.started && !timed_out) {
        request.started(child);
        timed_out = WaitForSingleObject(child.process.get(), clock.remaining_ms()) == WAIT_TIMEOUT;
    }
    if (tasklib::this_task::is_cancelled()) {
        end_tree(job, child, ERROR_CANCELLED);
        throw tasklib::canceled_exception();
    }
    if (!timed_out) {
        // A run that only started the program waited for its end here.
        return request.started ? exit_code_of(child, request.command) : exit_code;
    }
    end_tree(job, child, ERROR_TIMEOUT);
    support_log("Command timed out after %lu ms and was ended: %S", static_cast<unsigned long>(request.limit_ms),
                request.command.c_str());
    return std::nullopt;
}

} // namespace zel::support_fwk
