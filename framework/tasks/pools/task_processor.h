// task_processor.h: zel::tasklib::task_processor, the thread pool behind task_processor_ifc.
//
// One queue and one lock per processor. A submission wakes the most recently idle worker or,
// when none is idle and the policy allows, starts a new one; an at-front submission always
// gets a worker. Workers take tasks in queue order, set the policy's priorities around each
// task, and mark a task's ended state only after they let the task go. An idle worker
// retires when its policy says so. Above 16,384 queued tasks a submitter waits up to 1 s for
// room (cancellable), then queues anyway.
//
// The health check (processor_health.h) runs from a submission that found every worker busy
// and the queue not empty, and from check_processor_state (the tasks module's checker). It
// reports stuck work and may wake the idle workers or add one worker beyond the maximum.
//
// No task runs under the processor's lock: a task refused by a stopping processor is
// cancelled (and so run by its cancel) after the lock is left. Workers reach the processor
// through a weak reference, so a processor may go (also from inside one of its own tasks)
// while a worker is still busy; its destructor waits for the workers at most 30 s and then
// reports those left running.
//
//   auto processor = zel::tasklib::make_task_processor(
//       std::make_shared<zel::tasklib::detail::std_priority_thread_policy>(), "global_task_proc");
//   processor->submit(zel::tasklib::make_task("scan", [] { scan(); }), false);
#pragma once
#include "framework/core/lifetime/critical_section.h"
#include "framework/tasks/pools/processor_health.h"
#include "framework/tasks/pools/processor_queue.h"
#include "framework/tasks/pools/task_processor_ifc.h"
#include "framework/tasks/pools/thread_policy_ifc.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <windows.h>

namespace zel::tasklib {

class task_processor;
namespace detail {
bool stop_processor(task_processor& processor, duration budget);
} // namespace detail

class task_processor : public task_processor_ifc, public std::enable_shared_from_this<task_processor> {
public:
    class task_processor_thread;

    ~task_processor() override;

    // task_processor_ifc
    void submit(const std::shared_ptr<task_ifc>& task, bool at_front) override;
    bool remove(const std::shared_ptr<task_ifc>& task) override;
    void run_here(const std::shared_ptr<task_ifc>& task, bool mark_end) override;
    void set_stopping() override;
    bool is_stopping() override;
    void stop() override;
    bool stop_and_wait(duration span) override;
    bool join(duration span) override;
    void restart_check_grace() override;

    // Runs the health check under the lock and starts the worker it asks for; failures are
    // logged, never thrown.
    void check_processor_state();

    const std::string& name() const noexcept { return name_; }
    size_t queued_task_count();

protected:
    friend bool detail::stop_processor(task_processor& processor, duration budget);

    // Throws zel::exceptions::fatal (87) without a policy.
    task_processor(std::shared_ptr<task_processor_thread_policy_ifc> policy, std::string name);

private:
    using worker_ptr = std::shared_ptr<task_processor_thread>;

    // Queueing (lock held): true when a worker must be started. A task refused because the
    // processor stops is handed back in `refused`, to be cancelled after the lock is left.
    bool add_locked(const std::shared_ptr<task_ifc>& task, bool at_front, std::shared_ptr<task_ifc>& refused);
    void wait_while_queue_full();
    // Starts one worker counted in workers_being_created_ and lists it.
    void create_worker();

    // The worker side (task_processor_workers.cpp).
    std::shared_ptr<task_ifc> take_next_task(task_processor_thread& worker, duration idle_so_far);
    void forget_worker(const task_processor_thread& worker) noexcept;
    void cancel_idle_workers_locked() noexcept;
    std::vector<worker_ptr> registered_workers() const;
    // Waits until no worker but the calling thread runs; false when the span ran out first.
    bool wait_for_workers(duration span) const;

    // The health check (task_processor_health.cpp), lock held: true when a worker is to be added.
    bool CheckProcessorState_NoLock();
    detail::processor_health_view health_view(unbiased_clock::time_point now) const;
    void apply_health_verdict(const detail::processor_health_view& view, const detail::processor_health_verdict& verdict,
                              bool& add_worker);
    void wake_idle_workers_locked() noexcept;

    bool stopping_ = false;
    threading::critical_section lock_;
    detail::processor_queue queue_;
    std::shared_ptr<task_processor_thread_policy_ifc> policy_;
    // Ids of the workers waiting for work, in the order they began to wait.
    std::vector<DWORD> idle_;
    std::vector<worker_ptr> workers_;
    std::atomic<uint32_t> workers_being_created_{0};
    // Set when a close gave up on stuck workers (stop_processor).
    std::atomic<bool> workers_left_behind_{false};
    std::string name_;
    unbiased_clock::time_point check_grace_start_;
    unbiased_clock::time_point last_extra_worker_;
    // 0 after a worker found the queue empty.
    unbiased_clock::time_point last_extraction_ = 0;
};

// The processor factory: a new processor with the policy and the name ("task_processor" when
// empty).
std::shared_ptr<task_processor> make_task_processor(std::shared_ptr<task_processor_thread_policy_ifc> policy,
                                                    std::string name);

namespace detail {

// The close of a pool: set_stopping, stop and join within the budget. Workers still running
// then (a task stuck in a call it cannot cancel) are reported as the anomaly
// "task_processor (<name>): threads did not end in time." and false is returned; the caller
// goes on.
bool stop_processor(task_processor& processor, duration budget);

} // namespace detail

} // namespace zel::tasklib
