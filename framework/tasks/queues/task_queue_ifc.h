// task_queue_ifc.h: a first-in, first-out store of tasks run by volunteering caller threads.
//
// Producers add tasks; add answers whether fewer runner threads than allowed are active, and
// then the producer arranges for some thread to call run_all_stored_tasks (typically by
// submitting a small task that calls it). A runner runs the queued tasks one after another on
// its own thread until the queue is empty, so with one runner allowed the tasks run strictly in
// the order they were added and never two at a time.
//
//   if (queue->add(task)) {
//       processor->submit(zel::tasklib::make_task("task queue", [queue, processor] {
//           queue->run_all_stored_tasks(*processor);
//       }), false);
//   }
#pragma once
#include "framework/core/modules/interface_versions.h"
#include "framework/tasks/task/task_ifc.h"
#include "framework/tasks/pools/task_processor_ifc.h"

#include <memory>

namespace zel::tasklib {

class task_queue_ifc : public mi::versioned_interface<InterfaceBase, 2> {
public:
    // Queues the task, after waiting for room while the queue is very long (see task_queue.h);
    // true when a runner is needed. Throws canceled_exception when the calling task is cancelled
    // during that wait, and the task is then not queued.
    virtual bool add(const std::shared_ptr<task_ifc>& task) = 0;

    // Runs queued tasks on the calling thread through the processor until the queue is empty;
    // returns at once when the runners allowed are all busy or nothing is queued.
    virtual void run_all_stored_tasks(task_processor_ifc& processor) = 0;
};

} // namespace zel::tasklib
