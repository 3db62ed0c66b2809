// ended_state.h: zel::tasklib::ended_state_ifc, the end of a runnable as an object to wait on.
//
// Tasks and threads each have their own kind (task_ended_state.h, thread_ended_state.h). A
// task's ended state may name its runner, the thread that took the task to run it: a wait for
// the task then also ends when that thread dies. During the process's final shutdown every
// wait answers at once that the runnable has ended.
//
//   if (!task->ended_state()->wait(zel::tasklib::duration::from_seconds(5))) { ... }
#pragma once
#include "framework/core/handles/handle.h"
#include "framework/tasks/time/duration.h"
#include "framework/tasks/task/live_objects.h"

#include <windows.h>

namespace zel::tasklib {

class ended_state_ifc : detail::live_counted<&detail::ended_state_counter> {
public:
    virtual ~ended_state_ifc() = default;

    virtual void mark_ended() noexcept = 0;
    // True when the runnable ended within the span.
    virtual bool wait(duration span) = 0;
    virtual bool is_ended() = 0;
    // True when the runner (for a thread: the thread itself) is gone without marking the end.
    virtual bool runner_died() = 0;
    virtual void set_runner(DWORD thread_id, win::shared_handle thread) = 0;
    virtual win::shared_handle runner_thread() = 0;
};

} // namespace zel::tasklib
