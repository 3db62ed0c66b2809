// task_ended_state.cpp: the ended state of a task (see task_ended_state.h).
#include "framework/tasks/task/task_ended_state.h"

#include "framework/core/exceptions/anomaly.h"
#include "framework/core/lifetime/dll_shutdown.h"
#include "framework/tasks/sync/create_event.h"

#include <algorithm>

namespace zel::tasklib::detail {

namespace {

// One flag serves both reports of a broken ended state.
std::atomic<int32_t> broken_state_reported{0};

void report_broken_state(const char* text, DWORD value, bool with_value) noexcept {
    // Whichever report comes first uses up the flag; later ones of either kind are dropped.
    if (broken_state_reported.exchange(1) != 0) {
        return;
    }
    if (with_value) {
        main::report_anomaly_value(text, value);
    } else {
        main::report_anomaly(text);
    }
}

} // namespace

// A blocking waiter's own event, listed while the wait lasts.
class task_ended_state::waiter_registration {
public:
    explicit waiter_registration(task_ended_state& state) : state_(state), event_(create_event(true, true)) {
        const sync::critical_section_lock guard(state_.lock_);
        // The event is created before it is listed, so a failed creation leaves nothing behind in
        // the list.
        state_.waiter_events_.push_back(event_);
    }
    ~waiter_registration() {
        const sync::critical_section_lock guard(state_.lock_);
        auto& events = state_.waiter_events_;
        const auto found = std::find(events.begin(), events.end(), event_);
        if (found != events.end()) {
            events.erase(found);
        }
    }
    waiter_registration(const waiter_registration&) = delete;
    waiter_registration& operator=(const waiter_registration&) = delete;

    HANDLE event() const noexcept { return event_.get(); }

private:
    task_ended_state& state_;
    win::shared_handle event_;
};

task_ended_state::task_ended_state() : ended_event_(create_event(true, false)) {}

void task_ended_state::mark_ended() noexcept {
    // The flag is set before the event. is_ended relies on this order: an event that is set while
    // the flag is still 0 counts as a broken state.
    ended_.exchange(1);
    SetEvent(ended_event_.get());
}

bool task_ended_state::is_ended() {
    const DWORD result = WaitForSingleObject(ended_event_.get(), 0);
    if (result == WAIT_OBJECT_0) {
        if (ended_.load() == 0) {
            report_broken_state("Task ended state mismatch", 0, false);
        }
        return true;
    }
    if (result != WAIT_TIMEOUT) {
        report_broken_state("Task ended state WaitForSingleObject failed", GetLastError(), true);
        return true;
    }
    const sync::critical_section_lock guard(lock_);
    // A thread handle becomes signaled when its thread exits, so a task whose runner is gone
    // counts as ended even though nobody marked it.
    return runner_ && WaitForSingleObject(runner_.get(), 0) == WAIT_OBJECT_0;
}

bool task_ended_state::caller_is_runner() {
    const sync::critical_section_lock guard(lock_);
    return runner_ && runner_id_ == GetCurrentThreadId();
}

bool task_ended_state::wait(duration span) {
    if (environment::is_dll_shutdown_in_progress()) {
        return true;
    }
    // The runner would block on an end that is marked only after it finishes, so it gets the
    // present answer. A zero span is a plain poll and needs no event.
    if (span.is_none() || caller_is_runner()) {
        return is_ended();
    }
    // Taken once, so wake-ups do not stretch the wait: with a span of 5 s and a wake after 2 s,
    // the next pass waits about 3 s.
    const int64_t start = steady_now_ns();
    const waiter_registration waiter(*this);
    for (;;) {
        const duration left = remaining_time(span, start);
        if (left.is_none()) {
            return is_ended();
        }
        // The order matters: when several handles are signaled the lowest index is returned, so
        // index 0 means a marked end even if the runner has also exited.
        HANDLE handles[3] = {ended_event_.get(), waiter.event(), nullptr};
        DWORD count = 2;
        {
            const sync::critical_section_lock guard(lock_);
            if (runner_) {
                // Checked on each pass, because set_runner may have named this very thread since
                // the first check.
                if (runner_id_ == GetCurrentThreadId()) {
                    return is_ended();
                }
                handles[count++] = runner_.get();
            }
            // Reset under the same lock that set_runner holds. A new runner is therefore either in
            // the handles already or sets the event after this reset; outside the lock its signal
            // could be wiped and the waiter would keep watching the old thread.
            ResetEvent(waiter.event());
        }
        const DWORD result = WaitForMultipleObjects(count, handles, FALSE, to_wait_milliseconds(left));
        if (result == WAIT_OBJECT_0) {
            return true;
        }
        // A signal from set_runner normally finds the task not ended and loops to pick up the new
        // runner. A timeout also loops, and the remaining time then ends the wait.
        if (result != WAIT_TIMEOUT && is_ended()) {
            return true;
        }
    }
}

bool task_ended_state::runner_died() {
    const sync::critical_section_lock guard(lock_);
    if (!runner_) {
        return false;
    }
    const HANDLE handles[2] = {ended_event_.get(), runner_.get()};
    const DWORD result = WaitForMultipleObjects(2, handles, FALSE, 0);
    // The ended event comes first, so a runner that exited after the end was marked does not count
    // as died. Without a runner the answer is false.
    return result != WAIT_TIMEOUT && result != WAIT_OBJECT_0;
}

void task_ended_state::set_runner(DWORD thread_id, win::shared_handle thread) {
    const sync::critical_section_lock guard(lock_);
    runner_id_ = thread_id;
    runner_ = std::move(thread);
    // Wakes the waiters after the new runner is stored, so that their next pass reads it.
    for (const win::shared_handle& event : waiter_events_) {
        SetEvent(event.get());
    }
}

win::shared_handle task_ended_state::runner_thread() {
    const sync::critical_section_lock guard(lock_);
    return runner_;
}

std::shared_ptr<ended_state_ifc> make_task_ended_state() {
    return std::make_shared<task_ended_state>();
}

} // namespace zel::tasklib::detail

