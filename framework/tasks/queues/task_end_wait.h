// task_end_wait.h: waiting for the end of a task whose ended state may be replaced meanwhile.
//
// The wait follows the task's current ended-state object: when the task gets a new one while
// the wait runs, it goes on with the new one within the same limit (steady clock).
//
//   if (!zel::tasklib::wait_for_task_end(*task, zel::tasklib::duration::from_seconds(5))) { ... }
#pragma once
#include "framework/tasks/time/duration.h"
#include "framework/tasks/task/task_ifc.h"

namespace zel::tasklib {

// True when the task has ended within the span (a task without an ended state counts as ended).
bool wait_for_task_end(task_ifc& task, duration span);

} // namespace zel::tasklib
