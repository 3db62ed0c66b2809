// process_start.h: creating a child process without letting the creation hold the caller.
//
// CreateProcessW can take very long, or never return: security software scans every new image,
// and where 32-bit programs run emulated a forked child can stall for good before it becomes the
// new program. start_suspended creates the child on a thread of its own and waits for it only
// until a time limit passes or a cancel event is set; the caller is then free, and the creation
// is abandoned. The child is always created suspended, so one that appears after its caller
// gave up has never run: the creating thread ends it and closes its handles. That thread owns
// all the creation uses (command line, start-up record, the inherited handle), so nothing of the
// caller's is touched once it gave up.
//
//   zel::sys::start_request request{command_line, CREATE_NO_WINDOW, startup, std::move(write_end)};
//   const zel::sys::start_result started = zel::sys::start_suspended(std::move(request), 30000, cancel);
//   if (started.outcome == zel::sys::start_outcome::started) { ... ResumeThread(started.created.hThread); }
//
// replace_process_creator swaps the creation function of all later starts: tests put in one
// that stalls until they let it go.
#pragma once
#include "framework/core/handles/handle.h"

#include <string>

#include <windows.h>

namespace zel::sys {

// What the new process is made of.
struct start_request {
    std::wstring command_line;
    // CreateProcessW's creation flags; CREATE_SUSPENDED is always added.
    DWORD flags = 0;
    STARTUPINFOW startup{};
    // The one handle the child inherits (its standard output), or none. It is closed in this
    // process as soon as the creation has returned, so only the child holds it then.
    win::unique_handle inherited;
};

enum class start_outcome {
    started,   // the child exists, suspended; its handles are the caller's
    failed,    // CreateProcessW failed
    timed_out, // the limit passed first
    cancelled, // the cancel event was set first (or already before)
};

struct start_result {
    start_outcome outcome = start_outcome::failed;
    PROCESS_INFORMATION created{}; // when started
    DWORD error = 0;               // the system's error code when failed
};

// Exit code of a child that appeared after its caller gave up at the limit, and after a cancel.
constexpr UINT late_child_exit_code_timed_out = ERROR_TIMEOUT;
constexpr UINT late_child_exit_code_cancelled = ERROR_CANCELLED;

// Creates the child suspended, waiting for the creation at most limit_ms (INFINITE: without a
// limit) and no longer than until cancel (a manual-reset event, or null for none) is set.
// Throws zel::exceptions::error when the creating thread cannot be set up.
start_result start_suspended(start_request request, DWORD limit_ms, HANDLE cancel);

using process_creator = decltype(&CreateProcessW);

// Makes later starts create their processes through creator (CreateProcessW's arguments and
// result); returns the creator it replaces. Starts under way keep the one they took.
process_creator replace_process_creator(process_creator creator) noexcept;

} // namespace zel::sys
