// task_ifc.h: the task as its owners see it, and the owners' and targets' side.
//
// A task is handed to exactly one owner (a task processor, a task queue, the scheduler), which
// holds it as std::shared_ptr<task_ifc>. The owner's part of the contract:
//   set_owner(this owner)      accept the task (a second live owner gets task_is_already_submitted)
//   mark_started()             before running it: only the first caller (owner or cancel) gets true
//   ended_state()->set_runner  name the thread that runs it, so waiters notice that thread's death
//   run(false)                 run it; then drop the owner's reference and only then
//   ended_state()->mark_ended  release the waiters
// A task whose owner never takes it is run by the first cancel, on the cancelling thread: the
// cancel asks the owner to remove it from its queue (remove) and runs it with mark_end true.
// A task may also be attached to a target (a queue or container) that forgets it again after
// its run (target remove).
//
//   std::shared_ptr<zel::tasklib::task_ifc> task = zel::tasklib::make_task("scan", [] { scan(); });
//   processor->submit(task, false);
//   task->ended_state()->wait(zel::tasklib::duration::unlimited());
#pragma once
#include "framework/core/exceptions/exceptions.h"
#include "framework/core/modules/interface_versions.h"
#include "framework/tasks/task/ended_state.h"
#include "framework/tasks/accounting/run_statistics.h"

#include <cstdint>
#include <memory>
#include <string>

#include <windows.h>

namespace zel::tasklib {

class task_ifc;

// The owner of tasks (a processor, a queue): what a task calls on it.
class task_owner_ifc : public virtual mi::IExportable {
public:
    virtual void submit(const std::shared_ptr<task_ifc>& task, bool at_front) = 0;
    // Takes a task that has not been taken yet out of the owner's queue; true when found.
    virtual bool remove(const std::shared_ptr<task_ifc>& task) = 0;
};

// What a task is attached to (a queue or container): it adds the task and forgets it after its run.
class task_target_ifc : public virtual mi::IExportable {
public:
    virtual void add(const std::shared_ptr<task_ifc>& task) = 0;
    virtual void remove(const std::shared_ptr<task_ifc>& task) = 0;
};

class task_ifc : public mi::versioned_interface<InterfaceBase, 6> {
public:
    virtual std::string name() const = 0;
    // The image whose code made the task.
    virtual HMODULE origin_module() const = 0;
    virtual std::shared_ptr<task_target_ifc> target() const = 0;
    virtual void run(bool mark_end) = 0;
    // Throws task_is_already_submitted when another live owner has it.
    virtual void set_owner(const std::shared_ptr<task_owner_ifc>& owner) = 0;
    virtual std::shared_ptr<task_owner_ifc> owner() const = 0;
    // The owner, which is forgotten.
    virtual std::shared_ptr<task_owner_ifc> take_owner() = 0;
    virtual std::shared_ptr<ended_state_ifc> ended_state() const = 0;
    virtual bool mark_started() = 0;
    // A value for the owner's own use; the task library never reads it.
    virtual void set_owner_value(uint32_t value) = 0;
    virtual uint32_t owner_value() const = 0;
    virtual void add_run_statistics(const statistics_sample& start, const statistics_sample& end) = 0;
    virtual void set_run_statistics(const run_statistics& statistics) = 0;
    virtual run_statistics get_run_statistics() const = 0;
    // The task's cancellation (see basic_task::cancel).
    virtual bool cancel() = 0;
    virtual bool is_cancelled() const noexcept = 0;
};

class task_is_already_submitted : public exceptions::error {
public:
    task_is_already_submitted() : exceptions::error("The task was already submitted.") {}
};

} // namespace zel::tasklib
