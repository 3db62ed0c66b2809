// module_task_container.h: the process task container, "module_task_container".
//
// Long-running tasks of the process (collection jobs, settings notifications, the time
// synchronisation) are attached to it, so that the exit can stop them. It is created on first
// use and held by a lifetime object (at-exit priority 200999). Creating it also registers the
// exit close (priority 301001): the container is closed (no new tasks, running ones cancelled)
// and its tasks are waited for, before the module objects go.
//
// Shutdown choice: the exit close waits at most 30 s. A task that has not ended by then (stuck
// in a call that no cancellation reaches: a pipe read, a network wait) is reported as the
// anomaly "Tasks of the module task container did not end at exit." and left behind; the exit
// goes on, and the container's own teardown at 200999 does not wait for it again.
//
//   task->attach_and_submit(zel::tasklib::module_task_container_instance()->low_level_container());
//   zel::tasklib::get_task_processor()->submit(task, false);
#pragma once
#include "framework/tasks/time/duration.h"
#include "framework/tasks/queues/task_container.h"

#include <cstdint>
#include <memory>

namespace zel::tasklib {

inline constexpr uint32_t module_task_container_priority = 200999;
inline constexpr uint32_t module_task_container_close_priority = 301001;

// Throws what the creation threw (every later call again), or
// zel::lifetime::object_already_destroyed after its teardown.
std::shared_ptr<task_container> module_task_container_instance();

namespace detail {

// Test seam: how long the exit close waits (30 s); returns the previous value.
duration set_module_container_exit_budget_for_test(duration budget) noexcept;

} // namespace detail

} // namespace zel::tasklib
