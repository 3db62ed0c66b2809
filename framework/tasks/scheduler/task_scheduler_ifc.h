// task_scheduler_ifc.h: the task scheduler as its users see it.
//
// The scheduler holds tasks that are to run later, once or again and again, and hands each to
// its processor when it is due (task_scheduler.h). One thread does all the timing; any change
// wakes it. pause holds back the entries not marked run_during_pause for the pause duration.
//
//   auto scheduler = zel::tasklib::get_task_scheduler();
//   scheduler->schedule(task, processor, zel::tasklib::make_single_run_sch_params(due), false);
//   scheduler->unschedule(task);
#pragma once
#include "framework/core/modules/interface_versions.h"
#include "framework/tasks/time/duration.h"
#include "framework/tasks/scheduler/repetitive_task_types.h"
#include "framework/tasks/scheduler/scheduling_params.h"
#include "framework/tasks/task/task_ifc.h"
#include "framework/tasks/pools/task_processor_ifc.h"

#include <memory>

namespace zel::tasklib {

class task_scheduler_ifc : public mi::versioned_interface<InterfaceBase, 8> {
public:
    virtual void schedule(const std::shared_ptr<task_ifc>& task, const std::shared_ptr<task_processor_ifc>& processor,
                          const std::shared_ptr<task_scheduling_params_base_ifc>& params, bool run_during_pause) = 0;
    virtual void schedule_repetitive(const std::shared_ptr<task_ifc>& repetitive_task,
                                     const std::shared_ptr<repetitive_task_result>& result,
                                     const std::shared_ptr<repetitive_task_function_ifc>& function,
                                     const std::shared_ptr<task_processor_ifc>& processor,
                                     const std::shared_ptr<task_scheduling_params_base_ifc>& params,
                                     bool run_during_pause) = 0;
    // Removes every entry of that task (the same object).
    virtual void unschedule(const std::shared_ptr<task_ifc>& task) = 0;
    // Refuses new entries from now on (they are cancelled) and cancels the scheduler thread.
    virtual void set_stopping() = 0;
    virtual bool is_stopping() = 0;
    // set_stopping, cancel every entry, then wait for the scheduler thread.
    virtual void stop_cancel_join() = 0;
    virtual void pause() = 0;
    virtual void set_pause_duration(duration span) = 0;
    virtual duration get_pause_duration() = 0;
    virtual void set_longest_sleep(duration span) = 0;
    virtual duration get_longest_sleep() = 0;
    // Starts the scheduler thread when it is missing or ended, and wakes it.
    virtual void wake() = 0;
};

} // namespace zel::tasklib
