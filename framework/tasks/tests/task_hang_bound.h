// task_hang_bound.h: testing/hang_bound.h for the spans the task library's waits take.
//
//   ASSERT_TRUE(task->wait_for_end(hang_bound(duration::from_seconds(5))));
#pragma once
#include "framework/tasks/time/duration.h"
#include "testing/hang_bound.h"

#include <chrono>

namespace zel::test_support {

// A wait that only ends a hang: a native machine's generous span, scaled by the machine's pace.
inline tasklib::duration hang_bound(tasklib::duration native) {
    const std::chrono::milliseconds native_ms(tasklib::to_wait_milliseconds(native));
    return tasklib::duration::from_milliseconds(hang_bound(native_ms).count());
}

} // namespace zel::test_support
