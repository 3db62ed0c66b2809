// process_start.cpp: a process creation the caller can give up on (see process_start.h).
#include "framework/core/processes/process_start.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/processes/detached_thread.h"
#include "framework/core/processes/inherited_handle_list.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

namespace zel::sys {

namespace {

std::atomic<process_creator> current_creator{&CreateProcessW};

// Shared by the caller and the creating thread; whoever comes second cleans up.
class creation {
public:
    explicit creation(start_request request)
        : command_line_(std::move(request.command_line)),
          flags_(request.flags | CREATE_SUSPENDED),
          inherited_(std::move(request.inherited)),
          creator_(current_creator.load()),
          done_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        if (!done_) {
            throw exceptions::error(static_cast<int32_t>(GetLastError()), "Unable to create an event!");
        }
        startup_.StartupInfo = request.startup;
        startup_.StartupInfo.cb = sizeof(STARTUPINFOW);
        if (inherited_) {
            // Without the list the child would also inherit the pipe ends that other threads
            // are handing out at this moment, and hold their readers up.
            handle_list_.emplace(std::vector<HANDLE>{inherited_.get()});
            startup_.StartupInfo.cb = sizeof(STARTUPINFOEXW);
            startup_.lpAttributeList = handle_list_->get();
            flags_ |= EXTENDED_STARTUPINFO_PRESENT;
        }
    }

    HANDLE done() const noexcept { return done_.get(); }

    // On the creating thread.
    void create() noexcept {
        PROCESS_INFORMATION created{};
        const BOOL ok = creator_(nullptr, command_line_.data(), nullptr, nullptr, inherited_ ? TRUE : FALSE, flags_,
                                 nullptr, nullptr, &startup_.StartupInfo, &created);
        const DWORD error = ok ? 0 : GetLastError();
        inherited_.reset(); // the child has its own copy now
        const std::lock_guard guard(lock_);
        if (abandoned_) {
            if (ok) {
                // It never ran, so it started nothing: ending it alone ends all of it.
                TerminateProcess(created.hProcess, abandoned_exit_code_);
                CloseHandle(created.hThread);
                CloseHandle(created.hProcess);
            }
            return;
        }
        result_.outcome = ok ? start_outcome::started : start_outcome::failed;
        result_.created = created;
        result_.error = error;
        finished_ = true;
        SetEvent(done_.get());
    }

    // On the caller's thread: the result when the creation has returned meanwhile, otherwise
    // the caller's own outcome, and the creation is abandoned.
    start_result give_up(start_outcome outcome, DWORD error = 0) noexcept {
        const std::lock_guard guard(lock_);
        if (finished_) {
            return result_;
        }
        abandoned_ = true;
        abandoned_exit_code_ =
            outcome == start_outcome::cancelled ? late_child_exit_code_cancelled : late_child_exit_code_timed_out;
        start_result given_up;
        given_up.outcome = outcome;
        given_up.error = error;
        return given_up;
    }

private:
    std::wstring command_line_;
    DWORD flags_;
    win::unique_handle inherited_;
    std::optional<inherited_handle_list> handle_list_;
    STARTUPINFOEXW startup_{};
    process_creator creator_;
    win::unique_handle done_;

    std::mutex lock_;
    bool finished_ = false;
    bool abandoned_ = false;
    UINT abandoned_exit_code_ = 0;
    start_result result_;
};

bool is_set(HANDLE event) {
    return event != nullptr && WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
}

} // namespace

start_result start_suspended(start_request request, DWORD limit_ms, HANDLE cancel) {
    if (is_set(cancel)) {
        return start_result{start_outcome::cancelled, {}, 0};
    }
    const auto shared = std::make_shared<creation>(std::move(request));
    try {
        start_detached_thread([shared] { shared->create(); });
    } catch (const exceptions::error& error) {
        throw exceptions::error(error.code(), "Unable to start the process creation!");
    }
    const HANDLE waited_for[] = {shared->done(), cancel};
    const DWORD waited = WaitForMultipleObjects(cancel != nullptr ? 2 : 1, waited_for, FALSE, limit_ms);
    switch (waited) {
    case WAIT_OBJECT_0:
        return shared->give_up(start_outcome::failed); // finished: its own result
    case WAIT_OBJECT_0 + 1:
        return shared->give_up(start_outcome::cancelled);
    case WAIT_TIMEOUT:
        return shared->give_up(start_outcome::timed_out);
    default:
        return shared->give_up(start_outcome::failed, GetLastError());
    }
}

process_creator replace_process_creator(process_creator creator) noexcept {
    return current_creator.exchange(creator);
}

} // namespace zel::sys
