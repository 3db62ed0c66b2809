// task_processor_ifc.h: a task processor, a pool of worker threads fed from one queue.
//
// A processor owns the tasks submitted to it until a worker takes them. It starts workers on
// demand within its thread policy, lets idle ones retire, slows submitters down while its queue
// is very long, and notices stuck work (task_processor.h). Stopping it ends acceptance: later
// submissions cancel their task, queued tasks are cancelled, running ones see their worker's
// cancellation; join then waits for the workers.
//
//   processor->submit(zel::tasklib::make_task("scan", [] { scan(); }), false);
//   processor->set_stopping();
//   processor->stop();
//   if (!processor->join(zel::tasklib::duration::from_seconds(30))) { ... still running ... }
#pragma once
#include "framework/core/modules/interface_versions.h"
#include "framework/tasks/time/duration.h"
#include "framework/tasks/task/task_ifc.h"

#include <memory>

namespace zel::tasklib {

class task_processor_ifc : public mi::versioned_interface<InterfaceBase, 4>, public task_owner_ifc {
public:
    // task_owner_ifc: submit queues the task (at the front when asked), waking or starting a
    // worker; remove takes out a task that no worker has taken yet (true when found).

    // Owns the task and runs it at once on the calling thread.
    virtual void run_here(const std::shared_ptr<task_ifc>& task, bool mark_end) = 0;
    virtual void set_stopping() = 0;
    virtual bool is_stopping() = 0;
    // Stops acceptance, cancels every worker and every queued task.
    virtual void stop() = 0;
    // stop, then join with what is left of the span: true when every worker ended in time.
    virtual bool stop_and_wait(duration span) = 0;
    // Cancels the idle workers and waits for every worker except the calling thread.
    virtual bool join(duration span) = 0;
    // Health checks of this processor pause for 180 s from now.
    virtual void restart_check_grace() = 0;
};

} // namespace zel::tasklib
