// wait_for_object_callback_ifc.h: what a wait registered through the tasks module calls back.
//
// The tasks module registers a wait on a kernel object with the system thread pool and passes
// an object of this interface as the wait's context. When the object is signalled or the
// timeout passes, the pool thread calls on_object_signalled, which hands back the task behind
// the wait; the module then marks that task's ended state.
//
//   HANDLE wait = zel::tasklib::detail::tasks_module_interface::get()->register_wait_for_single_object(
//       event, callback, zel::tasklib::duration::unlimited(), WT_EXECUTEONLYONCE);
#pragma once
#include "framework/core/modules/interface_versions.h"
#include "framework/tasks/task/task_ifc.h"

#include <memory>

namespace zel::tasklib {

class wait_for_object_callback_ifc : public mi::versioned_interface<InterfaceBase, 1> {
public:
    // On a system pool thread; timed_out tells a passed timeout from a signal. `task` receives
    // the task behind the wait (empty when there is none any more).
    virtual void on_object_signalled(bool timed_out, std::shared_ptr<task_ifc>& task) = 0;
};

} // namespace zel::tasklib
