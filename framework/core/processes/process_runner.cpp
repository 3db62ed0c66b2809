// process_runner.cpp: running a child process (see process_runner.h).
#include "framework/core/processes/process_runner.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/processes/inherited_handle_list.h"
#include "framework/core/files/io_deadline.h"

#include <optional>

namespace zel::sys {

namespace {

// The size of one read from the output pipe.
constexpr DWORD output_block_size = 0x19000;

// Milliseconds left until a deadline on the GetTickCount64 clock.
class run_clock {
public:
    explicit run_clock(DWORD timeout_ms) : timeout_ms_(timeout_ms), start_(GetTickCount64()) {}

    DWORD remaining_ms() const {
        if (timeout_ms_ == INFINITE) {
            return INFINITE;
        }
        const ULONGLONG elapsed = GetTickCount64() - start_;
        return elapsed >= timeout_ms_ ? 0 : static_cast<DWORD>(timeout_ms_ - elapsed);
    }

private:
    DWORD timeout_ms_;
    ULONGLONG start_;
};

} // namespace

process_runner::process_runner(std::wstring command_line, bool visible, DWORD timeout_ms,
                               process::process_handles& handles)
    : command_line_(std::move(command_line)), visible_(visible), timeout_ms_(timeout_ms), handles_(handles) {
    startup_.StartupInfo.cb = sizeof(STARTUPINFOW);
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
    if (!SetHandleInformation(read_end_.get(), HANDLE_FLAG_INHERIT, 0)) {
        throw exceptions::error(static_cast<int32_t>(GetLastError()), "Unable to set handle information!");
    }
    startup_.StartupInfo.dwFlags |= STARTF_USESTDHANDLES;
    startup_.StartupInfo.hStdOutput = write_end_.get();
    sink_ = std::move(sink);
}

void process_runner::create_pipe(std::vector<uint8_t>& sink) {
    create_pipe([&sink](const uint8_t* bytes, size_t count) { sink.insert(sink.end(), bytes, bytes + count); });
    cleared_at_reading_ = &sink;
}

void process_runner::set_process_creation_hook(std::function<void(bool)> hook) {
    hook_ = std::move(hook);
}

DWORD process_runner::run() {
    DWORD flags = CREATE_NEW_CONSOLE;
    if (!visible_) {
        flags = CREATE_NO_WINDOW;
        startup_.StartupInfo.dwFlags |= STARTF_USESHOWWINDOW;
        startup_.StartupInfo.wShowWindow = SW_HIDE;
    }
    if (job_ != nullptr) {
        flags |= CREATE_SUSPENDED;
    }
    PROCESS_INFORMATION created{};
    create_child(flags, created);
    handles_.assign(created);
    if (job_ != nullptr) {
        job_->adopt(handles_.process.get());
        ResumeThread(handles_.thread.get());
    }
    // Only the child's copy of the write end may keep the pipe open now, so the reading ends
    // when the child (and whatever it handed the pipe to) has closed it.
    write_end_.reset();

    if (timeout_ms_ == 0) {
        return STILL_ACTIVE;
    }
    const run_clock clock(timeout_ms_);
    if (sink_ && !read_output(clock.remaining_ms())) {
        timed_out_ = true;
        return WAIT_TIMEOUT;
    }
    return finish(clock.remaining_ms());
}

void process_runner::create_child(DWORD flags, PROCESS_INFORMATION& created) {
    const bool inherit = static_cast<bool>(write_end_);
    std::optional<inherited_handle_list> inherited;
    if (inherit) {
        // Without the list the child would also inherit the pipe ends that runners on other
        // threads are handing out at this moment, and hold their readers up.
        inherited.emplace(std::vector<HANDLE>{write_end_.get()});
        startup_.StartupInfo.cb = sizeof(STARTUPINFOEXW);
        startup_.lpAttributeList = inherited->get();
        flags |= EXTENDED_STARTUPINFO_PRESENT;
    }
    const bool notify = inherit && hook_;
    if (notify) {
        hook_(true);
    }
    const BOOL started = CreateProcessW(nullptr, command_line_.data(), nullptr, nullptr, inherit ? TRUE : FALSE, flags,
                                        nullptr, nullptr, &startup_.StartupInfo, &created);
    const DWORD error = GetLastError();
    startup_.lpAttributeList = nullptr;
    if (notify) {
        notify_created();
    }
    if (!started) {
        throw exceptions::error(static_cast<int32_t>(error), L"Unable to create process '%ls'!",
                                command_line_.c_str());
    }
}

void process_runner::notify_created() noexcept {
    try {
        hook_(false);
    } catch (...) {
        // The child exists either way; the notification's failure changes nothing for the run.
    }
}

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

DWORD run_process(const std::wstring& command_line, bool visible) {
    process::process_handles handles;
    process_runner runner(command_line, visible, INFINITE, handles);
    return runner.run();
}

} // namespace zel::sys
