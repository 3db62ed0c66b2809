// repetitive_task.cpp: the task of a repetition and its start (see repetitive_task.h).
#include "framework/tasks/scheduler/repetitive_task.h"

#include <exception>

namespace zel::tasklib::detail {

// Joins a bool-valued task to the result holder that the scheduler entry writes into. The task and
// schedule_repetitive get the same holder, so what the entry stored by the time it completes the
// task is what body turns into the outcome.
repetitive_task_impl::repetitive_task_impl(std::string name, std::shared_ptr<repetitive_task_result> result)
    : task_with_value<bool>(std::move(name)), result_(std::move(result)) {}

// The failure is looked at first, so it wins over a value stored as well, as when a run answers
// false and is then found cancelled.
void repetitive_task_impl::body() {
    // The holder copies its failure under the global lock.
    if (const std::exception_ptr failure = result_->failure()) {
        std::rethrow_exception(failure);
    }
    set_value(result_->value());
}

std::shared_ptr<repetitive_task_impl> make_repetitive_task(std::string name) {
    return std::make_shared<repetitive_task_impl>(std::move(name), std::make_shared<repetitive_task_result>());
}

void start_repetition(const std::shared_ptr<repetitive_task_impl>& task,
                      const std::shared_ptr<task_container_ifc>& container,
                      const std::shared_ptr<task_scheduler_ifc>& scheduler,
                      const std::shared_ptr<repetitive_task_function_ifc>& function,
                      const std::shared_ptr<task_processor_ifc>& processor,
                      const std::shared_ptr<task_scheduling_params_base_ifc>& params) {
    // Attaching comes before scheduling: once scheduled, the repetition can end and complete the
    // task on another thread.
    if (container) {
        task->attach_and_submit(container->low_level_container());
    }
    scheduler->schedule_repetitive(task->as_task(), task->result(), function, processor, params, false);
}

} // namespace zel::tasklib::detail
