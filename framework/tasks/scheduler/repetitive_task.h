// repetitive_task.h: a task that stands for a whole repetition run by the task scheduler.
//
// create_repetitive_task schedules the lambda on the scheduler: each time the entry is due, one
// run of the lambda goes to the processor; the lambda answers true to go on, false to stop. The
// returned task ends when the repetition ends: with the value false when the lambda said stop,
// true when the parameters allowed no further run, or failing with what ended it (the lambda's
// exception, canceled_exception after a cancel). Cancelling the task ends the repetition; the
// scheduler entry, not the cancelling thread, completes it.
//
//   auto retry = zel::tasklib::create_repetitive_task(
//       container, zel::tasklib::get_task_scheduler(), "bind watcher", [watcher] { return !watcher->bind(); },
//       zel::tasklib::get_task_processor(),
//       zel::tasklib::make_repetetive_sch_params(zel::tasklib::system_clock_now(),
//                                                zel::tasklib::duration::from_seconds(10)));
//   retry->wait_for_end(zel::tasklib::duration::from_seconds(60));
#pragma once
#include "framework/tasks/scheduler/repetitive_task_types.h"
#include "framework/tasks/scheduler/scheduling_params.h"
#include "framework/tasks/queues/task_container_ifc.h"
#include "framework/tasks/pools/task_processor_ifc.h"
#include "framework/tasks/scheduler/task_scheduler_ifc.h"
#include "framework/tasks/task/task_with_proc.h"

#include <memory>
#include <string>
#include <utility>

namespace zel::tasklib {

namespace detail {

class repetitive_task_impl final : public task_with_value<bool> {
public:
    repetitive_task_impl(std::string name, std::shared_ptr<repetitive_task_result> result);

    const std::shared_ptr<repetitive_task_result>& result() const noexcept { return result_; }

protected:
    // The scheduler entry completes the task when its repetition ends; a cancel only ends the
    // repetition.
    void cancel_before_start() override {}

private:
    // The repetition's outcome: the stored failure is rethrown, otherwise the stored value.
    void body() override;

    const std::shared_ptr<repetitive_task_result> result_;
};

// A repetitive task with a fresh result holder (value true, no failure).
std::shared_ptr<repetitive_task_impl> make_repetitive_task(std::string name);

// Attaches the task to the container (may be empty) and schedules its repetition.
void start_repetition(const std::shared_ptr<repetitive_task_impl>& task,
                      const std::shared_ptr<task_container_ifc>& container,
                      const std::shared_ptr<task_scheduler_ifc>& scheduler,
                      const std::shared_ptr<repetitive_task_function_ifc>& function,
                      const std::shared_ptr<task_processor_ifc>& processor,
                      const std::shared_ptr<task_scheduling_params_base_ifc>& params);

} // namespace detail

template <class Lambda>
std::shared_ptr<detail::repetitive_task_impl> create_repetitive_task(
    const std::shared_ptr<task_container_ifc>& container, const std::shared_ptr<task_scheduler_ifc>& scheduler,
    std::string name, Lambda lambda, const std::shared_ptr<task_processor_ifc>& processor,
    const std::shared_ptr<task_scheduling_params_base_ifc>& params) {
    const std::shared_ptr<detail::repetitive_task_impl> task = detail::make_repetitive_task(std::move(name));
    detail::start_repetition(task, container, scheduler, create_repetitive_task_function(std::move(lambda)),
                             processor, params);
    return task;
}

} // namespace zel::tasklib
