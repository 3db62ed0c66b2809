// single_task_entry.cpp: the entry base and the run-once entry of the scheduler.
#include "framework/tasks/scheduler/scheduler_entries.h"

#include "framework/tasks/cancellation/canceled_exception.h"
#include "framework/tasks/sync/global_lock.h"

#include <utility>

namespace zel::tasklib {

// Builds scheduler entries and carries a run-once task from waiting to its processor. While the
// entry waits, its parameters answer when it is due and the task's runner is the scheduler thread;
// fire gives up both and then submits the task. params_ is guarded by the global lock, and
// runner_lock_ keeps handed_on_ and the runner in step. The entry refers to its scheduler only
// weakly, so a waiting task does not keep the scheduler alive.
task_scheduler::TaskParams::TaskParams(std::weak_ptr<task_scheduler> scheduler,
                                       std::shared_ptr<task_processor_ifc> processor, bool run_during_pause)
    : run_during_pause_(run_during_pause ? 1 : 0), scheduler_(std::move(scheduler)), processor_(std::move(processor)) {
    if (processor_) {
        mi::check_exported_versions<task_processor_ifc>(*processor_);
    }
}

task_scheduler::SingleTaskParams::SingleTaskParams(std::weak_ptr<task_scheduler> scheduler,
                                                   std::shared_ptr<task_processor_ifc> processor,
                                                   std::shared_ptr<task_ifc> task, bool run_during_pause,
                                                   std::shared_ptr<task_scheduling_params_base_ifc> params)
    : TaskParams(std::move(scheduler), std::move(processor), run_during_pause),
      params_(std::move(params)),
      task_(std::move(task)) {
    // A canceled_exception from the registration is dropped and the entry is built without one.
    // add_entry asks is_cancelled itself before it lists the entry.
    try {
        // The callback keeps only the entry's address, to find it in the scheduler.
        cancel_registration_ = register_cancellation_callback(
            dynamic_cast<cancellation_ifc*>(task_.get()), [weak = scheduler_, entry = static_cast<const TaskParams*>(this)] {
                if (const std::shared_ptr<task_scheduler> owner = weak.lock()) {
                    owner->remove_entry(entry);
                }
            });
    } catch (const canceled_exception&) {
    }
}

task_scheduler::SingleTaskParams::~SingleTaskParams() {
    // The destructor body runs before the members are destroyed, so the registration ends while
    // task_ is still held.
    cancel_registration_.reset();
}

void task_scheduler::SingleTaskParams::fire(bool) {
    {
        // Emptying params_ marks the entry as spent: from here on time_until_due answers unlimited
        // and needs_periodic_wake false. The old parameters are released at the end of this block,
        // after the exchange has left the global lock.
        const std::shared_ptr<task_scheduling_params_base_ifc> params =
            exchange_under_global_lock(params_, std::shared_ptr<task_scheduling_params_base_ifc>());
    }
    {
        // The flag and the cleared runner change under one lock, so a point_runner_at that comes
        // later sees handed_on_ and cannot name the scheduler thread again. This must precede
        // submit, after which the task belongs to the processor.
        const sync::critical_section_lock guard(runner_lock_);
        handed_on_ = true;
        task_->ended_state()->set_runner(0, win::shared_handle());
    }
    processor_->submit(task_, false);
}

void task_scheduler::SingleTaskParams::cancel() {
    task_->cancel();
}

bool task_scheduler::SingleTaskParams::needs_periodic_wake() {
    const std::shared_ptr<task_scheduling_params_base_ifc> params = copy_under_global_lock(params_);
    return params && params->needs_periodic_wake();
}

duration task_scheduler::SingleTaskParams::time_until_due() {
    const std::shared_ptr<task_scheduling_params_base_ifc> params = copy_under_global_lock(params_);
    return params ? params->time_until_due() : duration::unlimited();
}

void task_scheduler::SingleTaskParams::point_runner_at(const thread& scheduler_thread) {
    const sync::critical_section_lock guard(runner_lock_);
    if (!handed_on_) {
        task_->ended_state()->set_runner(scheduler_thread.thread_id(), scheduler_thread.handle());
    }
}

} // namespace zel::tasklib
