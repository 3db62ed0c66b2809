// this_task.h: cancellation, sleeps and waits of the code that runs in the current task.
//
// These functions work on the calling thread's current-task stack. On a framework thread a
// sleep or wait is cut short by the cancellation of any runnable of the stack and then throws
// zel::tasklib::canceled_exception; elsewhere they are plain sleeps and waits that cannot be
// cancelled.
//
//   while (!zel::tasklib::this_task::is_cancelled()) {
//       zel::tasklib::this_task::sleep_for(zel::tasklib::duration::from_milliseconds(100));
//   }
//   if (zel::tasklib::this_task::wait_for_object(event, limit) == wait_outcome::timed_out) { ... }
#pragma once
#include "framework/tasks/time/duration.h"

#include <cstdint>

#include <windows.h>

namespace zel::tasklib {

enum class wait_outcome {
    signalled,  // the object (an abandoned mutex counts)
    timed_out,
    woken,      // the thread's wake-up, without a cancellation
    failed,
};

namespace this_task {

bool is_cancelled();

// Throws canceled_exception when the sleep ended by (or began after) a cancellation.
void sleep_for(duration span);

// Waits for one kernel object; throws canceled_exception when the wait ended by a cancellation.
wait_outcome wait_for_object(HANDLE object, duration limit);

} // namespace this_task

namespace detail {

// WaitForMultipleObjects for any: the index of the signalled (or abandoned) object, -1 on
// time-out, -3 otherwise.
int32_t wait_for_handles(const HANDLE* handles, DWORD count, DWORD milliseconds) noexcept;

} // namespace detail

} // namespace zel::tasklib
