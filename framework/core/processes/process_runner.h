// process_runner.h: running a child process, optionally with its standard output captured.
//
// One runner makes one run. The child gets the whole command line (no separate application
// name) and, unless visible, no window. With create_pipe the child's standard output goes to a
// pipe whose bytes reach the caller unchanged, block by block (a sink that keeps only what it
// needs bounds the memory a chatty child can take), or land in the caller's vector; the child
// inherits that pipe's write end and no other handle. With set_job the child and whatever it
// starts belong to the caller's process_job, which can end them all. The time-out bounds the
// whole run, the start of the child and the reading of the output included:
//  - INFINITE: read to the end of the output, wait for the child, return its exit code;
//  - 0: start the child and return 259 (STILL_ACTIVE) at once, reading and waiting for nothing;
//  - otherwise: when the child has not finished (or its output has not ended) within the time,
//    return 258 (WAIT_TIMEOUT) with timed_out() true; the child is left running.
// The child's handles pass to the caller's process_handles, which can still wait for it.
// The start itself can stall on a sick system (process_start.h): the time-out, and bound_start,
// limit how long run waits for it. A start given up at a limit makes run return 258 with
// timed_out() true and no child; the child, should it still appear, is ended before it ran.
//
//   zel::process::process_handles child;
//   std::vector<uint8_t> output;
//   zel::sys::process_runner runner(L"\"C:\\windows\\system32\\ipconfig.exe\" /all", false, 30000, child);
//   runner.create_pipe(output);
//   runner.set_process_creation_hook(zel::support_fwk::notify_self_protection);
//   const DWORD exit_code = runner.run();
//   if (runner.timed_out()) { ... }
#pragma once
#include "framework/core/handles/handle.h"
#include "framework/core/processes/process_handles.h"
#include "framework/core/processes/process_job.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <windows.h>

namespace zel::sys {

// Receives the captured output block by block, in order.
using output_sink = std::function<void(const uint8_t* bytes, size_t count)>;

class process_runner {
public:
    process_runner(std::wstring command_line, bool visible, DWORD timeout_ms, process::process_handles& handles);
    process_runner(const process_runner&) = delete;
    process_runner& operator=(const process_runner&) = delete;

    // Captures the child's standard output into sink. Throws zel::exceptions::error "Unable to
    // create pipe!" or "Unable to set handle information!".
    void create_pipe(output_sink sink);
    // The same into a vector, cleared when the reading starts.
    void create_pipe(std::vector<uint8_t>& sink);

    // The child is created suspended, taken into the job, and only then let run, so nothing it
    // starts escapes the job. The job must outlive the run.
    void set_job(process_job& job) noexcept { job_ = &job; }

    // Called, when the output is captured, with true right before the child is created and with
    // false right after, whether or not the creation succeeded (or was given up), always on the
    // thread of run(). An exception of the first call leaves run() before anything is created;
    // one of the second call is swallowed.
    void set_process_creation_hook(std::function<void(bool)> hook);

    // Limits the wait for the start of the child also when the time-out does not (time-out 0 or
    // INFINITE): at most limit_ms from the call of run(), and no longer than until cancel, a
    // manual-reset event that must stay open during run(), is set (null: no cancel).
    void bound_start(DWORD limit_ms, HANDLE cancel) noexcept;

    // Starts the child and returns as described above. Throws zel::exceptions::error "Unable to
    // create process '<command line>'!" (with ERROR_CANCELLED when the cancel event came before
    // the child), "Unable to wait for process '...'!" or "Unable to retrieve exit status for
    // process '...'!" with the last error.
    DWORD run();

    // True when run() gave up at the time-out (and returned 258).
    bool timed_out() const noexcept { return timed_out_; }

private:
    // False when the start was given up at a limit.
    bool create_child(DWORD flags, DWORD limit_ms, PROCESS_INFORMATION& created);
    void notify_created() noexcept;
    // False when the deadline cut the reading short.
    bool read_output(DWORD timeout_ms);
    DWORD finish(DWORD timeout_ms);

    std::wstring command_line_;
    bool visible_;
    DWORD timeout_ms_;
    process::process_handles& handles_;
    STARTUPINFOW startup_{};
    win::unique_handle read_end_;
    win::unique_handle write_end_;
    output_sink sink_;
    std::vector<uint8_t>* cleared_at_reading_ = nullptr;
    process_job* job_ = nullptr;
    std::function<void(bool)> hook_;
    DWORD start_limit_ms_ = INFINITE;
    HANDLE cancel_ = nullptr;
    bool timed_out_ = false;
};

// Runs the command line without a time limit and without capturing anything; returns the exit
// code. The child's handles are closed before it returns.
DWORD run_process(const std::wstring& command_line, bool visible);

} // namespace zel::sys
