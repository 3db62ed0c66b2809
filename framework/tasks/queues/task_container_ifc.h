// task_container_ifc.h: the set of tasks of one owner, closed and waited for together.
//
// Tasks join the low-level container when they are attached to it (basic_task::attach_and_submit)
// and leave it when their run ends. Its owner closes it (running tasks are cancelled, tasks
// that come later are cancelled as they arrive) and waits, within a time limit, until all of
// them have really ended. The task_container is the owner's handle on it.
//
//   task->attach_and_submit(container->low_level_container());
//   processor->submit(task, false);
//   if (!zel::tasklib::task_container::close_and_wait(*container, zel::tasklib::duration::from_seconds(5))) { ... }
#pragma once
#include "framework/core/modules/interface_versions.h"
#include "framework/tasks/time/duration.h"
#include "framework/tasks/task/task_ifc.h"

#include <memory>

namespace zel::tasklib {

class task_container_low_level_ifc : public mi::versioned_interface<InterfaceBase, 2>, public task_target_ifc {
public:
    // task_target_ifc: add lists a task, or cancels it at once when the container is closed;
    // remove forgets a task whose run has ended (its end is still waited for).

    // No task joins any more; the listed ones are cancelled.
    virtual void close() = 0;
    // Waits until every task but the calling thread's own has ended: true then, false when the
    // timeout ran out first (the tasks not waited for stay listed).
    virtual bool wait_all(duration timeout) = 0;
};

class task_container_ifc : public mi::versioned_interface<InterfaceBase, 2> {
public:
    virtual std::shared_ptr<task_container_low_level_ifc> low_level_container() = 0;
};

} // namespace zel::tasklib
