// task_processor.cpp: queueing, stopping and joining of task processors (see task_processor.h).
#include "framework/tasks/pools/task_processor.h"

#include "framework/core/exceptions/anomaly.h"
#include "framework/core/exceptions/exceptions.h"
#include "framework/core/log/log_client.h"
#include "framework/tasks/task/failure_log.h"
#include "framework/tasks/cancellation/quiet_cancel.h"
#include "framework/tasks/pools/task_processor_thread.h"
#include "framework/tasks/cancellation/this_task.h"
#include "framework/tasks/threads/teardown_budget.h"
#include "framework/tasks/threads/thread_registry.h"

#include <utility>

namespace zel::tasklib {

namespace {

// Queues tasks for a processor, finds or requests a worker for them, and closes the processor by
// cancelling its work and waiting for its threads. submit decides under lock_ through add_locked
// and acts after leaving it, because a cancel may run the task and the task may call back into the
// processor. Once set, stopping_ stays set, so a close stops first and joins second. The
// destructor goes through the same steps, but skips the wait when stop_processor has already given
// up on the workers.
constexpr duration queue_full_wait = duration::from_seconds(1);

// The base constructor is protected. This class opens it to std::make_shared, which creates the
// shared ownership that shared_from_this needs in add_locked and run_here.
class constructible_task_processor final : public task_processor {
public:
    constructible_task_processor(std::shared_ptr<task_processor_thread_policy_ifc> policy, std::string name)
        : task_processor(std::move(policy), std::move(name)) {}
};

// Runs in the destructor too, so even a failed allocation while the text is built must not escape.
void report_workers_left(const std::string& name) noexcept {
    try {
        main::report_anomaly(("task_processor (" + name + "): threads did not end in time.").c_str());
    } catch (...) {
    }
}

} // namespace

// last_extra_worker_ copies check_grace_start_, so the header must keep check_grace_start_
// declared first: members are initialised in declaration order.
task_processor::task_processor(std::shared_ptr<task_processor_thread_policy_ifc> policy, std::string name)
    : policy_(std::move(policy)), name_(name.empty() ? std::string("task_processor") : std::move(name)),
      check_grace_start_(unbiased_clock::now()), last_extra_worker_(check_grace_start_) {
    if (!policy_) {
        throw exceptions::fatal(ERROR_INVALID_PARAMETER, "A task processor needs a thread policy.");
    }
}

task_processor::~task_processor() {
    try {
        set_stopping();
        stop();
        {
            const sync::critical_section_lock guard(lock_);
            cancel_idle_workers_locked();
        }
        // The registry also yields workers missing from workers_, such as one that has retired but
        // whose thread still runs.
        for (const worker_ptr& worker : registered_workers()) {
            detail::cancel_quietly(*worker);
        }
        // A close that already waited its budget in vain has reported the workers left; the
        // exit does not wait for them a second time.
        if (!workers_left_behind_.load() &&
            !wait_for_workers(teardown_budget())) {
            report_workers_left(name_);
        }
    } catch (const std::exception& e) {
        log::WriteException(detail::tasks_tag, e);
    }
}

void task_processor::submit(const std::shared_ptr<task_ifc>& task, bool at_front) {
    // Stands before the try block: whatever the wait throws reaches the submitter, and the task is
    // then neither queued nor cancelled here.
    wait_while_queue_full();
    try {
        std::shared_ptr<task_ifc> refused;
        bool worker_needed = false;
        {
            const sync::critical_section_lock guard(lock_);
            worker_needed = add_locked(task, at_front, refused);
            if (worker_needed) {
                // Counted under the same lock as the decision, so a parallel submission sees this
                // worker before it is listed. create_worker takes the count back.
                ++workers_being_created_;
            }
        }
        if (refused) {
            detail::cancel_quietly(*refused);
        }
        if (worker_needed) {
            create_worker();
        }
    } catch (const std::exception& e) {
        log::WriteException(detail::tasks_tag, e);
        // The task may be queued already when starting a worker fails. take_next_task skips a task
        // that this cancel has started.
        detail::cancel_quietly(*task);
    }
}

void task_processor::wait_while_queue_full() {
    sync::critical_section_lock guard(lock_);
    const bool full = queue_.over_limit();
    // The lock is left before the wait; workers need it to take tasks and so make room.
    guard.unlock();
    if (full) {
        // Room or not, the task is queued after the wait; only a cancellation stops it.
        this_task::wait_for_object(queue_.not_full_event(), queue_full_wait);
    }
}

bool task_processor::add_locked(const std::shared_ptr<task_ifc>& task, bool at_front,
                                std::shared_ptr<task_ifc>& refused) {
    if (stopping_) {
        refused = task;
        return false;
    }
    task->set_owner(shared_from_this());
    if (task->is_cancelled()) {
        return false;
    }
    const bool was_empty = queue_.empty();
    queue_.push(task, unbiased_clock::now(), at_front);
    if (!idle_.empty()) {
        // The most recently idle worker: its thread is the likeliest to be warm.
        const DWORD id = idle_.back();
        // Taking the id off the list makes the next submission wake a different worker. If the
        // thread is no longer registered, the id is simply dropped and a new worker is considered
        // below.
        idle_.pop_back();
        if (const std::shared_ptr<thread> worker = the_thread_registry().find(id)) {
            worker->wake();
            return false;
        }
    }
    // Workers still being created count towards the maximum: with a limit of 30, 28 listed and 2
    // in creation leave no room. An at-front task passes this limit.
    if (at_front || policy_->may_add_worker(static_cast<uint32_t>(workers_.size()) + workers_being_created_.load())) {
        return true;
    }
    return !was_empty && CheckProcessorState_NoLock();
}

bool task_processor::remove(const std::shared_ptr<task_ifc>& task) {
    const sync::critical_section_lock guard(lock_);
    return queue_.erase(task);
}

// Bypasses the queue and does not look at stopping_, so the task runs even on a stopping
// processor.
void task_processor::run_here(const std::shared_ptr<task_ifc>& task, bool mark_end) {
    task->set_owner(shared_from_this());
    task->run(mark_end);
}

void task_processor::set_stopping() {
    const sync::critical_section_lock guard(lock_);
    stopping_ = true;
}

bool task_processor::is_stopping() {
    const sync::critical_section_lock guard(lock_);
    return stopping_;
}

void task_processor::stop() {
    std::deque<detail::processor_queue::entry> queued;
    std::vector<worker_ptr> workers;
    {
        const sync::critical_section_lock guard(lock_);
        stopping_ = true;
        // Emptying the queue under the lock leaves workers nothing to take; the cancels follow
        // outside it because they run tasks.
        queued = queue_.take_all();
        workers = workers_;
    }
    for (const worker_ptr& worker : workers) {
        detail::cancel_quietly(*worker);
    }
    // Cancelled before any worker took them: each cancel runs its task here, now.
    for (const detail::processor_queue::entry& entry : queued) {
        detail::cancel_quietly(*entry.task);
    }
}

bool task_processor::stop_and_wait(duration span) {
    const int64_t start = steady_now_ns();
    stop();
    // stop uses up part of the span: if it takes 4 s of 30 s, join gets 26 s.
    return join(remaining_time(span, start));
}

bool task_processor::join(duration span) {
    {
        const sync::critical_section_lock guard(lock_);
        // Idle workers may be sleeping without a time limit, so the wait below could use up its
        // whole span on them.
        cancel_idle_workers_locked();
    }
    return wait_for_workers(span);
}

void task_processor::restart_check_grace() {
    const sync::critical_section_lock guard(lock_);
    check_grace_start_ = unbiased_clock::now();
}

size_t task_processor::queued_task_count() {
    const sync::critical_section_lock guard(lock_);
    return queue_.size();
}

std::shared_ptr<task_processor> make_task_processor(std::shared_ptr<task_processor_thread_policy_ifc> policy,
                                                    std::string name) {
    return std::make_shared<constructible_task_processor>(std::move(policy), std::move(name));
}

namespace detail {

bool stop_processor(task_processor& processor, duration budget) {
    processor.set_stopping();
    processor.stop();
    if (processor.join(budget)) {
        return true;
    }
    // Tells the destructor not to wait for and report the same workers again.
    processor.workers_left_behind_.store(true);
    report_workers_left(processor.name());
    return false;
}

} // namespace detail

} // namespace zel::tasklib
