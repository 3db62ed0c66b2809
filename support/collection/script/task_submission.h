// task_submission.h: how the collection hands its tasks to the task library.
//
// A task is attached to a task container, which tracks it and cancels it when the container is
// closed, and queued on the global worker pool at the back. By default the container is the
// module task container (closed at exit); a package's collection run has a container of its
// own, so that Cancel reaches its tasks (and the programs they run) and nothing else.
//
//   processor_hooks hooks;
//   hooks.submit = zel::support_fwk::submit_to_container(run_container->low_level_container());
#pragma once
#include "framework/tasks/task/basic_task.h"
#include "framework/tasks/task/task_ifc.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace zel::support_fwk {

// The task, its option word and the submit word (front of the queue or not).
using task_submit = std::function<void(const std::shared_ptr<tasklib::basic_task>& task, uint32_t option, bool atFront)>;

// Attached to the module task container. The task library keeps no option word.
void submit_to_global_pool(const std::shared_ptr<tasklib::basic_task>& task, uint32_t option, bool atFront);

// Attached to the given container instead.
task_submit submit_to_container(std::shared_ptr<tasklib::task_target_ifc> container);

} // namespace zel::support_fwk
