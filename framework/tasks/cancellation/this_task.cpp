// this_task.cpp: cancellable sleeps and waits of the current task (see this_task.h).
#include "framework/tasks/cancellation/this_task.h"

#include "framework/tasks/cancellation/canceled_exception.h"
#include "framework/tasks/cancellation/sleep_ifc.h"
#include "framework/tasks/cancellation/this_task_cancellation.h"

namespace zel::tasklib {

namespace {

// Sleeps and waits of the calling thread end here as a plain result or a thrown
// canceled_exception. wait_for_object prefers the sleeper on the thread's current-task stack,
// which can also report a cancellation or a wake, and otherwise uses the plain wait_for_handles.
// Both answer in the same codes, so outcome_of translates either; with one handle the only
// signalled index is 0.
wait_outcome outcome_of(int32_t result) {
    switch (result) {
    case 0:
        return wait_outcome::signalled;
    case wait_timed_out:
        return wait_outcome::timed_out;
    case wait_woken:
        return wait_outcome::woken;
    case wait_cancelled:
        throw canceled_exception();
    default:
        return wait_outcome::failed;
    }
}

} // namespace

namespace this_task {

bool is_cancelled() {
    return this_task_cancellation_instance().is_cancelled();
}

void sleep_for(duration span) {
    if (this_task_cancellation_instance().sleep(to_wait_milliseconds(span))) {
        throw canceled_exception();
    }
}

wait_outcome wait_for_object(HANDLE object, duration limit) {
    const DWORD milliseconds = to_wait_milliseconds(limit);
    // Without a stack sleep_interface gives null, which query_interface passes through, so the
    // plain wait below is reached with no separate check.
    if (auto* sleeper = query_interface<sleep_ifc_2>(this_task_cancellation_instance().sleep_interface())) {
        return outcome_of(sleeper->wait_for_objects(&object, 1, milliseconds));
    }
    return outcome_of(detail::wait_for_handles(&object, 1, milliseconds));
}

} // namespace this_task

namespace detail {

int32_t wait_for_handles(const HANDLE* handles, DWORD count, DWORD milliseconds) noexcept {
    const DWORD result = WaitForMultipleObjects(count, handles, FALSE, milliseconds);
    if (result < WAIT_OBJECT_0 + count) {
        return static_cast<int32_t>(result - WAIT_OBJECT_0);
    }
    // An abandoned mutex now belongs to the waiter just as a signalled one does, so with one
    // handle WAIT_ABANDONED_0 becomes index 0 too.
    if (result >= WAIT_ABANDONED_0 && result < WAIT_ABANDONED_0 + count) {
        return static_cast<int32_t>(result - WAIT_ABANDONED_0);
    }
    return result == WAIT_TIMEOUT ? wait_timed_out : wait_failed;
}

} // namespace detail

} // namespace zel::tasklib
