// task_queue.cpp: queueing, running and back-pressure of task queues (see task_queue.h).
#include "framework/tasks/queues/task_queue.h"

#include "framework/tasks/sync/create_event.h"
#include "framework/tasks/task/failure_log.h"
#include "framework/tasks/cancellation/quiet_cancel.h"
#include "framework/tasks/cancellation/this_task.h"
#include "framework/tasks/time/adjustable_budget.h"

#include <algorithm>
#include <utility>

namespace zel::tasklib {

namespace {

constinit adjustable_budget full_wait(duration::from_seconds(5));

// A queued task that will never run: nobody may run it any more, its cancellation tells its
// code and callbacks, and its end wakes its waiters. A task that has ended already (it was
// queued twice and ran) needs nothing; one already taken by its own cancel is left to that
// cancel, which runs it.
void end_without_running(const std::shared_ptr<task_ifc>& task) noexcept {
    const std::shared_ptr<ended_state_ifc> ended = task->ended_state();
    if ((ended && ended->is_ended()) || !task->mark_started()) {
        return;
    }
    detail::cancel_quietly(*task);
    if (ended) {
        ended->mark_ended();
    }
}

} // namespace

task_queue::task_queue(uint32_t max_runners)
    : not_full_(detail::create_event(true, true)), max_runners_(max_runners) {}

task_queue::~task_queue() {
    std::deque<std::shared_ptr<task_ifc>> left;
    {
        const sync::critical_section_lock guard(lock_);
        left.swap(tasks_);
    }
    for (const std::shared_ptr<task_ifc>& task : left) {
        end_without_running(task);
    }
}

bool task_queue::add(const std::shared_ptr<task_ifc>& task) {
    sync::critical_section_lock check(lock_);
    const bool full = tasks_.size() > length_limit;
    check.unlock();
    if (full) {
        // Room or not, the task is queued after the wait; only a cancellation keeps it out.
        this_task::wait_for_object(not_full_.get(), full_wait.get());
    }
    const sync::critical_section_lock guard(lock_);
    tasks_.push_back(task);
    if (tasks_.size() == length_limit + 1) {
        ResetEvent(not_full_.get());
    }
    task->set_owner_value(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this)));
    return runners_.size() < max_runners_;
}

std::shared_ptr<task_ifc> task_queue::take_next() {
    const sync::critical_section_lock guard(lock_);
    if (tasks_.empty()) {
        std::erase(runners_, GetCurrentThreadId());
        return nullptr;
    }
    std::shared_ptr<task_ifc> task = std::move(tasks_.front());
    tasks_.pop_front();
    if (tasks_.size() == length_limit) {
        SetEvent(not_full_.get());
    }
    return task;
}

void task_queue::run_all_stored_tasks(task_processor_ifc& processor) {
    {
        const sync::critical_section_lock guard(lock_);
        if (runners_.size() >= max_runners_ || tasks_.empty()) {
            return;
        }
        runners_.push_back(GetCurrentThreadId());
    }
    while (const std::shared_ptr<task_ifc> task = take_next()) {
        try {
            processor.run_here(task, true);
        } catch (...) {
            // Whatever escapes, this thread stays a runner until the queue is empty.
            detail::log_failure(std::current_exception(), log::level::warning,
                                "zel::tasklib::task_queue::run_all_stored_tasks - unexpected exception.");
        }
    }
}

size_t task_queue::queued_count() const {
    const sync::critical_section_lock guard(lock_);
    return tasks_.size();
}

namespace detail {

duration set_queue_full_wait_for_test(duration wait) noexcept {
    return full_wait.set_for_test(wait);
}

} // namespace detail

} // namespace zel::tasklib
