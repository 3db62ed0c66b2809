// task_submission.cpp: the collection's tasks into the task library (see task_submission.h).
#include "support/collection/script/task_submission.h"

#include "framework/tasks/module/tasks_module.h"
#include "framework/tasks/queues/module_task_container.h"

#include <utility>

namespace zel::support_fwk {

namespace {

// Attaches the task before queuing it, so the container can already cancel it by the time a worker
// picks it up. Both submission routes end here and differ only in the container.
void submit_attached(const std::shared_ptr<tasklib::task_target_ifc>& container,
                     const std::shared_ptr<tasklib::basic_task>& task, bool atFront) {
    task->attach_and_submit(container);
    tasklib::get_task_processor()->submit(task->as_task(), atFront);
}

} // namespace

void submit_to_global_pool(const std::shared_ptr<tasklib::basic_task>& task, uint32_t, bool atFront) {
    submit_attached(tasklib::module_task_container_instance()->low_level_container(), task, atFront);
}

task_submit submit_to_container(std::shared_ptr<tasklib::task_target_ifc> container) {
    // The lambda owns a reference to the container, so the container stays alive as long as some
    // copy of the returned function does.
    return [container = std::move(container)](const std::shared_ptr<tasklib::basic_task>& task, uint32_t,
                                              bool atFront) { submit_attached(container, task, atFront); };
}

} // namespace zel::support_fwk
