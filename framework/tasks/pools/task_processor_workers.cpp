// task_processor_workers.cpp: a processor's workers and their loop (see task_processor_thread.h).
#include "framework/tasks/pools/task_processor_thread.h"

#include "framework/core/lifetime/dll_shutdown.h"
#include "framework/core/exceptions/exceptions.h"
#include "framework/tasks/cancellation/canceled_exception.h"
#include "framework/tasks/task/failure_log.h"
#include "framework/tasks/threads/thread_registry.h"

#include <algorithm>
#include <atomic>
#include <utility>

namespace zel::tasklib {

namespace {

// Runs the life of a worker thread: create_worker starts and lists it, body takes and runs tasks
// in a loop, and after_run removes it from the processor's lists. idle_ and workers_ change only
// under the processor's lock_, while tasks run outside it. A worker holds a strong reference to
// the processor only while it takes a task or leaves the lists, so a long task does not keep the
// processor alive. Closing therefore finds workers through the thread registry, which also knows
// those no longer listed.
constexpr duration stopped_worker_wait = duration::from_seconds(5);

std::atomic<detail::set_priority_fn> priority_setter{nullptr};

void set_own_priority(int32_t priority) noexcept {
    const detail::set_priority_fn setter = priority_setter.load();
    // A refused priority (background mode under Wine: 87) changes nothing; the task runs anyway.
    (setter != nullptr ? setter : &SetThreadPriority)(GetCurrentThread(), priority);
}

// Keeps a worker counted as "being created" until it is listed or its creation failed.
class creation_count {
public:
    // Adopts a count the caller has already raised; it does not raise it itself.
    explicit creation_count(std::atomic<uint32_t>& count) noexcept : count_(&count) {}
    ~creation_count() { settle(); }
    creation_count(const creation_count&) = delete;
    creation_count& operator=(const creation_count&) = delete;

    // Clearing the pointer makes a second call harmless: create_worker settles early and the
    // destructor then does nothing.
    void settle() noexcept {
        if (count_ != nullptr) {
            --*count_;
            count_ = nullptr;
        }
    }

private:
    std::atomic<uint32_t>* count_;
};

} // namespace

task_processor::task_processor_thread::task_processor_thread(std::string name, std::weak_ptr<task_processor> processor,
                                                             const task_processor* identity,
                                                             std::shared_ptr<task_processor_thread_policy_ifc> policy)
    : thread(std::move(name)), processor_(std::move(processor)), identity_(identity), policy_(std::move(policy)) {}

void task_processor::task_processor_thread::body() {
    unbiased_clock::time_point last = unbiased_clock::now();
    int32_t current_priority = GetThreadPriority(GetCurrentThread());
    for (;;) {
        // The clock difference divided by 10 gives microseconds: 100,000,000 becomes 10,000,000,
        // which is 10 s.
        const duration idle_so_far = duration::from_microseconds((unbiased_clock::now() - last) / 10);
        std::shared_ptr<task_ifc> task;
        // The strong reference ends with this if statement, before the task runs or the worker
        // sleeps.
        if (const std::shared_ptr<task_processor> processor = processor_.lock()) {
            task = processor->take_next_task(*this, idle_so_far);
        } else {
            return;  // the processor is gone
        }
        if (task) {
            // Moved, so that body keeps no reference and run_task can let the task go before
            // marking its end.
            run_task(std::move(task), current_priority);
            last = unbiased_clock::now();
        } else if (sleep(to_wait_milliseconds(policy_->get_idle_wait(idle_so_far)))) {
            // A retiring worker ends here too: take_next_task has cancelled it, so its next sleep
            // reports the cancellation.
            throw canceled_exception();
        }
    }
}

void task_processor::task_processor_thread::run_task(std::shared_ptr<task_ifc> task, int32_t& current_priority) {
    const int32_t before = policy_->get_priority_before_task();
    if (before != current_priority) {
        set_own_priority(before);
    }
    try {
        // Passing false leaves marking the end to the last lines of this method.
        task->run(false);
    } catch (...) {
        detail::log_failure(std::current_exception(), log::level::error, "A task processor's worker could not run a task.");
    }
    current_priority = policy_->get_priority_after_task();
    // Set without a comparison, since the task may have changed its thread's priority itself. In
    // the background pool this also leaves the background mode that was entered before the task.
    set_own_priority(current_priority);
    // Waiters are released only once the worker has let the task go: whatever the task holds
    // (even the last reference to this processor) is gone by then.
    const std::shared_ptr<ended_state_ifc> ended = task->ended_state();
    task.reset();
    if (ended) {
        ended->mark_ended();
    }
}

void task_processor::task_processor_thread::after_run(std::shared_ptr<runnable>& self) {
    // A processor that is gone has forgotten its workers already.
    if (const std::shared_ptr<task_processor> processor = processor_.lock()) {
        processor->forget_worker(*this);
    }
    // Comes after forget_worker, so the lists no longer name this worker when the base class
    // finishes the thread.
    thread::after_run(self);
}

std::shared_ptr<task_ifc> task_processor::take_next_task(task_processor_thread& worker, duration idle_so_far) {
    const sync::critical_section_lock guard(lock_);
    const DWORD id = worker.thread_id();
    // A worker whose sleep ran out is still listed as idle. Without this its id would be entered
    // twice, or a busy worker would be woken for a new task.
    std::erase(idle_, id);
    while (!queue_.empty()) {
        std::shared_ptr<task_ifc> task = queue_.pop_front().task;
        if (!task->mark_started()) {
            continue;  // a cancel took it first and runs it itself
        }
        // A wait for the task now also notices the death of this worker.
        task->ended_state()->set_runner(id, worker.handle());
        policy_->on_task_taken(*this, worker);
        last_extraction_ = unbiased_clock::now();
        return task;
    }
    // The worker has just taken itself off idle_, so 1 is added to count it: with 9 others idle
    // the policy sees 10. A stopping processor retires it without asking.
    const bool retire = stopping_ || policy_->should_retire(*this, worker, idle_so_far,
                                                            static_cast<uint32_t>(workers_.size()),
                                                            static_cast<uint32_t>(idle_.size()) + 1);
    if (retire) {
        // Cancelled under the lock, so that create_worker, which checks is_cancelled under the
        // same lock, does not list a worker that retired before it was listed.
        worker.cancel();
        std::erase_if(workers_, [&](const worker_ptr& listed) { return listed.get() == &worker; });
    } else {
        idle_.push_back(id);
    }
    last_extraction_ = 0;
    return {};
}

void task_processor::forget_worker(const task_processor_thread& worker) noexcept {
    const sync::critical_section_lock guard(lock_);
    std::erase(idle_, worker.thread_id());
    std::erase_if(workers_, [&](const worker_ptr& listed) { return listed.get() == &worker; });
}

// Expects workers_being_created_ to be raised by the caller. The thread starts before it is listed
// and may already take tasks, or even retire, by the time the lock below is taken.
void task_processor::create_worker() {
    creation_count counted(workers_being_created_);
    mi::check_own_version<task_processor_thread_policy_ifc>(*policy_);
    const worker_ptr worker = std::make_shared<task_processor_thread>(name_, weak_from_this(), this, policy_);
    worker->start(policy_->get_start_priority());
    sync::critical_section_lock guard(lock_);
    // Settled under the same lock that lists the worker, so no submission sees it counted twice
    // or, while it serves, not at all.
    counted.settle();
    // A stop that ran after the decision to add this worker did not find it in workers_, so it is
    // cancelled here instead.
    const bool stopping = stopping_;
    if (stopping) {
        worker->cancel();
    }
    // A worker that retired already (or was cancelled) is not listed.
    if (!worker->is_cancelled()) {
        workers_.push_back(worker);
    }
    guard.unlock();
    if (stopping) {
        // Waits outside the lock, because the ending worker needs it in forget_worker.
        worker->join(stopped_worker_wait);
    }
}

void task_processor::cancel_idle_workers_locked() noexcept {
    for (const DWORD id : idle_) {
        try {
            if (const std::shared_ptr<thread> worker = the_thread_registry().find(id)) {
                worker->cancel();
            }
        } catch (...) {
            detail::log_failure(std::current_exception(), log::level::error, "An idle worker could not be cancelled.");
        }
    }
    idle_.clear();
}

std::vector<task_processor::worker_ptr> task_processor::registered_workers() const {
    std::vector<worker_ptr> found;
    for (const thread_registry::entry& listed : the_thread_registry().snapshot()) {
        worker_ptr worker = std::dynamic_pointer_cast<task_processor_thread>(listed.thread.lock());
        // Compares addresses, since the weak reference to a processor has already expired while
        // its destructor runs.
        if (worker && worker->serves(this)) {
            found.push_back(std::move(worker));
        }
    }
    return found;
}

// Takes a fresh snapshot after each join, so workers that start meanwhile are included. All joins
// share one span: if the first takes 12 s of 30 s, the next gets at most 18 s.
bool task_processor::wait_for_workers(duration span) const {
    const int64_t start = steady_now_ns();
    const DWORD self = GetCurrentThreadId();
    for (;;) {
        if (environment::is_dll_shutdown_in_progress()) {
            return true;  // the exit has stopped every other thread already
        }
        // A worker whose body has begun first; one still starting only when none has.
        worker_ptr waited;
        for (worker_ptr& worker : registered_workers()) {
            // The caller may be a worker itself, for instance when its task let go the last
            // reference to the processor; waiting for itself could not succeed.
            if (worker->thread_id() == self || worker->is_ended()) {
                continue;
            }
            if (worker->procedure_begun()) {
                waited = std::move(worker);
                break;
            }
            if (!waited) {
                waited = std::move(worker);
            }
        }
        if (!waited) {
            return true;
        }
        if (!waited->join(remaining_time(span, start))) {
            return false;
        }
    }
}

namespace detail {

set_priority_fn set_worker_priority_function_for_test(set_priority_fn setter) noexcept {
    return priority_setter.exchange(setter);
}

} // namespace detail

} // namespace zel::tasklib
