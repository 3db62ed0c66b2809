// process_runner.cpp: running a child process (see process_runner.h).
#include "framework/core/processes/process_runner.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/files/io_deadline.h"
#include "framework/core/processes/process_start.h"
#include "framework/core/processes/run_clock.h"

#include <algorithm>
#include <optional>

namespace zel::sys {

namespace {

// The size of one read from the output pipe.
constexpr DWORD output_block_size = 0x19000;

} // namespace

// Runs one child: run creates it suspended, puts it in the job if there is one, resumes it, passes
// its output to the sink and waits for its exit code. One clock, started before creation, covers
// all these steps, so time spent in one is missing from the next. The pipe, hook and start limits
// must be set before run, which reads them and gives the pipe's write end away.
process_runner::process_runner(std::wstring command_line, bool visible, DWORD timeout_ms,
                               process::process_handles& handles)
    : command_line_(std::move(command_line)), visible_(visible), timeout_ms_(timeout_ms), handles_(handles) {
    startup_.cb = sizeof(STARTUPINFOW);
}

void process_runner::create_pipe(output_sink sink) {
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inheritable, 0)) {
        throw exceptions::error(static_cast<int32_t>(GetLastError()), "Unable to create pipe!");
    }
    read_end_ = win::unique_handle(read_end);
    write_end_ = win::unique_handle(write_end);
    // Only the write end is for the child. If it inherited the read end too, the pipe would still
    // have a reader after ours closed, and the child's writes would not fail.
    if (!SetHandleInformation(read_end_.get(), HANDLE_FLAG_INHERIT, 0)) {
        throw exceptions::error(static_cast<int32_t>(GetLastError()), "Unable to set handle information!");
    }
    startup_.dwFlags |= STARTF_USESTDHANDLES;
    startup_.hStdOutput = write_end_.get();
    sink_ = std::move(sink);
}

void process_runner::create_pipe(std::vector<uint8_t>& sink) {
    // The vector is captured by reference and must outlive the run.
    create_pipe([&sink](const uint8_t* bytes, size_t count) { sink.insert(sink.end(), bytes, bytes + count); });
    cleared_at_reading_ = &sink;
}

void process_runner::set_process_creation_hook(std::function<void(bool)> hook) {
    hook_ = std::move(hook);
}

void process_runner::bound_start(DWORD limit_ms, HANDLE cancel) noexcept {
    start_limit_ms_ = limit_ms;
    cancel_ = cancel;
}

DWORD process_runner::run() {
    const run_clock clock(timeout_ms_);
    DWORD flags = CREATE_NEW_CONSOLE;
    if (!visible_) {
        flags = CREATE_NO_WINDOW;
        startup_.dwFlags |= STARTF_USESHOWWINDOW;
        startup_.wShowWindow = SW_HIDE;
    }
    // A timeout of 0 means the child is not waited for, so only the start limit bounds its
    // creation. Otherwise the smaller value counts: a start limit of 30000 with 5000 ms remaining
    // gives 5000.
    const DWORD start_limit_ms = timeout_ms_ == 0 ? start_limit_ms_ : std::min(start_limit_ms_, clock.remaining_ms());
    PROCESS_INFORMATION created{};
    if (!create_child(flags, start_limit_ms, created)) {
        // WAIT_TIMEOUT is 258, which a child could also return as its exit code; timed_out_ tells
        // the two apart.
        timed_out_ = true;
        return WAIT_TIMEOUT;
    }
    handles_.assign(created);
    // The child was created suspended: in the job before it runs, so nothing it starts escapes.
    if (job_ != nullptr) {
        job_->adopt(handles_.process.get());
    }
    ResumeThread(handles_.thread.get());

    if (timeout_ms_ == 0) {
        return STILL_ACTIVE;
    }
    // The output is read before the wait: a child that fills the pipe blocks until someone reads,
    // and would never exit if we waited first.
    if (sink_ && !read_output(clock.remaining_ms())) {
        timed_out_ = true;
        return WAIT_TIMEOUT;
    }
    return finish(clock.remaining_ms());
}

bool process_runner::create_child(DWORD flags, DWORD limit_ms, PROCESS_INFORMATION& created) {
    // Decided before the start, because write_end_ is moved away below and would then test as
    // empty.
    const bool notify = write_end_ && hook_;
    if (notify) {
        hook_(true);
    }
    // The start owns the write end from here on and closes it once the child has its copy, so
    // the reading ends when the child (and whatever it handed the pipe to) has closed it.
    start_result started;
    try {
        started = start_suspended({command_line_, flags, startup_, std::move(write_end_)}, limit_ms, cancel_);
    } catch (...) {
        // Once hook_(true) has returned, hook_(false) follows on failure as well, so the hook sees
        // both calls.
        if (notify) {
            notify_created();
        }
        throw;
    }
    if (notify) {
        notify_created();
    }
    switch (started.outcome) {
    case start_outcome::started:
        created = started.created;
        return true;
    case start_outcome::timed_out:
        return false;
    case start_outcome::cancelled:
        // Cancellation shares the throw below, with ERROR_CANCELLED as its code.
        started.error = ERROR_CANCELLED;
        break;
    case start_outcome::failed:
        break;
    }
    throw exceptions::error(static_cast<int32_t>(started.error), L"Unable to create process '%ls'!",
                            command_line_.c_str());
}

void process_runner::notify_created() noexcept {
    try {
        hook_(false);
    } catch (...) {
        // The child exists either way; the notification's failure changes nothing for the run.
    }
}

// Returns true at the end of the output and false when time ran out; a read aborted from outside
// counts as the latter.
bool process_runner::read_output(DWORD timeout_ms) {
    if (cleared_at_reading_ != nullptr) {
        cleared_at_reading_->clear();
    }
    std::optional<io_deadline> deadline;
    if (timeout_ms != INFINITE) {
        deadline.emplace(timeout_ms);
    }
    std::vector<uint8_t> block(output_block_size);
    for (;;) {
        // Checked between reads as well, since a child that writes without pause would otherwise
        // keep the loop going past the deadline.
        if (deadline && deadline->expired()) {
            return false;
        }
        DWORD count = 0;
        if (!ReadFile(read_end_.get(), block.data(), output_block_size, &count, nullptr)) {
            return GetLastError() != ERROR_OPERATION_ABORTED; // a broken pipe is the end of the output
        }
        if (count == 0) {
            return true;
        }
        // A read returns what is available, so only the first count bytes of the block are valid.
        sink_(block.data(), count);
    }
}

DWORD process_runner::finish(DWORD timeout_ms) {
    const DWORD waited = WaitForSingleObject(handles_.process.get(), timeout_ms);
    if (waited == WAIT_FAILED) {
        throw exceptions::error(static_cast<int32_t>(GetLastError()), L"Unable to wait for process '%ls'!",
                                command_line_.c_str());
    }
    if (waited == WAIT_TIMEOUT) {
        // The child is not ended here; it runs on, and handles_ still holds it for the caller.
        timed_out_ = true;
        return WAIT_TIMEOUT;
    }
    DWORD exit_code = 0;
    if (!GetExitCodeProcess(handles_.process.get(), &exit_code)) {
        throw exceptions::error(static_cast<int32_t>(GetLastError()),
                                L"Unable to retrieve exit status for process '%ls'!", command_line_.c_str());
    }
    return exit_code;
}

// No pipe is set up, so run goes straight to waiting, without a limit, and the handles close on
// return.
DWORD run_process(const std::wstring& command_line, bool visible) {
    process::process_handles handles;
    process_runner runner(command_line, visible, INFINITE, handles);
    return runner.run();
}

} // namespace zel::sys
