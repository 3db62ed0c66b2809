// tasks_module.h: the tasks module, the task library's process-wide root, and its getters.
//
// The module owns the three pools of the process ("global_task_proc", "low_priority_task_proc",
// "background_task_proc"), the scheduler and the "task checker" thread, and hands them out.
// It comes up on first use through its module handle (module_table.h) and goes at exit
// (priority 201004). Each getter checks once per process that what it hands out implements the
// interface version it was built for (zel::WrongIfcVersion otherwise). It also registers waits
// on kernel objects with the system thread pool (wait-object tasks, task_with_wait_object.h).
//
//   zel::tasklib::get_task_processor()->submit(zel::tasklib::make_task("scan", [] { scan(); }), false);
//   zel::tasklib::get_task_scheduler()->schedule(task, processor, params, false);
#pragma once
#include "framework/core/modules/interface_versions.h"
#include "framework/core/modules/module_table.h"
#include "framework/tasks/task/ended_state.h"
#include "framework/tasks/pools/task_processor_ifc.h"
#include "framework/tasks/scheduler/task_scheduler_ifc.h"
#include "framework/tasks/pools/thread_policy_ifc.h"
#include "framework/tasks/waits/wait_for_object_callback_ifc.h"

#include <memory>
#include <string>

namespace zel::tasklib {

class tasks_core_module : public mi::versioned_interface<ModuleInterfaceBase, 6> {
public:
    // A new task ended state (not ended); works also after close.
    virtual std::shared_ptr<ended_state_ifc> new_ended_state() = 0;
    // The pools and the scheduler; zel::exceptions::error "Task module is already closed"
    // after close.
    virtual std::shared_ptr<task_processor_ifc> global_processor() = 0;
    virtual std::shared_ptr<task_processor_ifc> low_priority_processor() = 0;
    virtual std::shared_ptr<task_processor_ifc> background_processor() = 0;
    // A new processor ("task_processor" when the name is empty); also after close.
    virtual std::shared_ptr<task_processor_ifc> create_processor(
        std::shared_ptr<task_processor_thread_policy_ifc> policy, const std::string& name) = 0;
    virtual std::shared_ptr<task_scheduler_ifc> scheduler() = 0;
    // A new scheduler; also after close.
    virtual std::shared_ptr<task_scheduler_ifc> create_scheduler() = 0;
    // Registers a wait on the object with the system thread pool (flags as for
    // RegisterWaitForSingleObject); when it fires, the context's on_object_signalled runs on a
    // pool thread and the task it hands back is marked ended. Returns the wait handle; throws
    // zel::exceptions::error with the last error when the registration fails. Also after close.
    virtual HANDLE register_wait_for_single_object(HANDLE object, wait_for_object_callback_ifc* context,
                                                   duration timeout, ULONG flags) = 0;
};

// The pools and the scheduler of the process, version-checked once per process.
std::shared_ptr<task_processor_ifc> get_task_processor();
std::shared_ptr<task_processor_ifc> get_low_priority_task_processor();
std::shared_ptr<task_processor_ifc> get_background_task_processor();
std::shared_ptr<task_scheduler_ifc> get_task_scheduler();

namespace detail {

// The version checks of the getters (exportable base 2, then the interface's own version).
void check_processor_version(const task_processor_ifc& processor);
void check_scheduler_version(const task_scheduler_ifc& scheduler);

} // namespace detail

} // namespace zel::tasklib
