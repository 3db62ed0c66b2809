// thread_ended_state.cpp: a framework thread's end and its join (see thread_ended_state.h).
#include "framework/tasks/threads/thread_ended_state.h"

#include "framework/core/exceptions/anomaly.h"
#include "framework/core/lifetime/dll_shutdown.h"
#include "framework/core/exceptions/format.h"
#include "framework/core/log/log_client.h"
#include "framework/tasks/sync/create_event.h"
#include "framework/tasks/task/failure_log.h"
#include "framework/tasks/threads/thread_errors.h"
#include "framework/tasks/time/adjustable_budget.h"

namespace zel::tasklib {

namespace {

// Limits the first stage of a join. What happens after it is decided in wait.
constinit adjustable_budget first_wait_budget(duration::from_seconds(30));

// One flag serves both reports of a thread that ended without marking its end.
std::atomic<int32_t> unmarked_end_reported{0};

} // namespace

namespace impl {

thread_ended_state::thread_ended_state() : ended_event_(detail::create_event(true, false)) {}

// The flag goes first: a joiner released by the event checks ended_bit and would otherwise report
// a mismatch for a normal end.
void thread_ended_state::mark_ended() noexcept {
    flags_.fetch_or(ended_bit);
    SetEvent(ended_event_.get());
}

// Started and cancelled-before-start exclude each other. A failed exchange reloads current, so the
// cancelled bit is checked again before each new try.
bool thread_ended_state::try_mark_started() noexcept {
    uint32_t current = flags_.load();
    do {
        if ((current & cancelled_before_start_bit) != 0) {
            return false;
        }
    } while (!flags_.compare_exchange_weak(current, current | started_bit));
    return true;
}

// Succeeds once at most: a thread that has begun, or was cancelled this way before, gives false.
// On success joiners are released immediately, without waiting for the procedure to run.
bool thread_ended_state::try_cancel_before_start() noexcept {
    uint32_t current = flags_.load();
    do {
        if ((current & (started_bit | cancelled_before_start_bit)) != 0) {
            return false;
        }
    } while (!flags_.compare_exchange_weak(current, current | cancelled_before_start_bit));
    mark_ended();
    return true;
}

void thread_ended_state::set_runner(DWORD thread_id, win::shared_handle thread) {
    const sync::critical_section_lock guard(lock_);
    thread_id_ = thread_id;
    thread_ = std::move(thread);
}

win::shared_handle thread_ended_state::runner_thread() {
    const sync::critical_section_lock guard(lock_);
    return thread_;
}

bool thread_ended_state::runner_died() {
    const win::shared_handle thread = runner_thread();
    if (!thread) {
        return false;
    }
    const HANDLE handles[2] = {ended_event_.get(), thread.get()};
    const DWORD result = WaitForMultipleObjects(2, handles, FALSE, 0);
    // When both handles are signalled the wait names the lower index, the event, so a normal end
    // is not taken for a death. The thread handle alone means that it exited without marking its
    // end.
    return result != WAIT_TIMEOUT && result != WAIT_OBJECT_0;
}

bool thread_ended_state::is_ended() {
    // wait would throw without a runner, so the flag answers here. It is true for a thread
    // cancelled before it was started.
    if (!runner_thread()) {
        return (flags_.load() & ended_bit) != 0;
    }
    return wait(duration::from_microseconds(0));
}

bool thread_ended_state::wait(duration span) {
    if (environment::is_dll_shutdown_in_progress()) {
        return true;
    }
    DWORD thread_id = 0;
    win::shared_handle thread;
    {
        // The copied handle keeps the thread object open during the wait, so the lock need not be
        // held for it.
        const sync::critical_section_lock guard(lock_);
        thread_id = thread_id_;
        thread = thread_;
    }
    if (!thread) {
        throw thread_not_started();
    }
    if (thread_id == GetCurrentThreadId()) {
        return false;  // waiting for oneself would only time out
    }
    const int64_t start = steady_now_ns();
    const duration first_wait = first_wait_budget.get();
    const HANDLE handles[2] = {ended_event_.get(), thread.get()};
    // The wait has two stages. With a span of 60 s and a first wait of 30 s, the thread's state is
    // looked at after 30 s, and the remaining 30 s are waited only if it has begun. A span of 5 s
    // ends in the first stage.
    DWORD result = WaitForMultipleObjects(2, handles, FALSE, to_wait_milliseconds(shorter(span, first_wait)));
    if (result == WAIT_TIMEOUT) {
        const duration left = remaining_time(span, start);
        // A rest that rounds to 0 ms counts as used up.
        if (left.is_none() || to_wait_milliseconds(left) == 0) {
            return false;
        }
        if ((flags_.load() & cancelled_before_start_bit) != 0) {
            log::make_log_line(log::level::error, detail::tasks_tag)
                << format("Thread was cancelled before start and was not ended even after %llds.",
                          static_cast<long long>(first_wait.microseconds / 1000000));
            return true;
        }
        // A long join can therefore cancel a thread that has not begun by the end of the first
        // stage: its body will not run, and the join answers true.
        if (try_cancel_before_start()) {
            return true;  // never begun: it will do nothing when it does
        }
        result = WaitForMultipleObjects(2, handles, FALSE, to_wait_milliseconds(left));
        if (result == WAIT_TIMEOUT) {
            return false;
        }
    }
    // Reached when the thread handle was signalled but the end was never marked. The exchange lets
    // only the first such case in the process be reported.
    if ((flags_.load() & ended_bit) == 0 && unmarked_end_reported.exchange(1) == 0) {
        main::report_anomaly(runner_died() ? "Thread was killed" : "Thread ended state mismatch");
    }
    if (result == WAIT_OBJECT_0) {
        // The event is set while the thread is still on its way out. The result is ignored: after
        // 10 ms the join answers true either way.
        WaitForSingleObject(thread.get(), 10);  // a moment to finish leaving
    }
    return true;
}

} // namespace impl

namespace detail {

duration set_join_first_wait_for_test(duration budget) noexcept {
    return first_wait_budget.set_for_test(budget);
}

} // namespace detail

} // namespace zel::tasklib
