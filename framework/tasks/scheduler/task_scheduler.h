// task_scheduler.h: zel::tasklib::task_scheduler, the one-thread timer behind task_scheduler_ifc.
//
// The thread "task_scheduler_impl" runs passes: it copies the entry list, fires what is due in
// scheduling order (outside the scheduler's lock), drops finished entries and sleeps until the
// earliest due time (1 ms at least when something is overdue, without limit when nothing
// waits). A change wakes it. The thread holds only a weak reference to its scheduler, so the
// last reference may go anywhere, even on that thread (whose own join then answers false).
// The thread is started on first need and restarted whenever it is found ended, unless the
// scheduler stops; a task waiting in the scheduler names the scheduler thread as its runner,
// and a restart re-points those runners at the new thread, so its waiters do not take the old
// thread's end for the task's end.
//
// Lock order: the scheduler's lock before zel::tasklib::global_lock; the thread is created,
// joined and woken only outside the scheduler's lock.
//
//   auto scheduler = zel::tasklib::make_task_scheduler();
//   scheduler->schedule(task, processor, zel::tasklib::make_single_run_sch_params(due), false);
//   scheduler->stop_cancel_join();
#pragma once
#include "framework/core/lifetime/critical_section.h"
#include "framework/tasks/scheduler/task_scheduler_ifc.h"
#include "framework/tasks/threads/thread.h"
#include "framework/tasks/time/unbiased_clock.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace zel::tasklib {

class task_scheduler : public task_scheduler_ifc, public std::enable_shared_from_this<task_scheduler> {
public:
    class TaskParams;
    class SingleTaskParams;
    class RepetitiveTaskParams;

    ~task_scheduler() override;

    // task_scheduler_ifc
    void schedule(const std::shared_ptr<task_ifc>& task, const std::shared_ptr<task_processor_ifc>& processor,
                  const std::shared_ptr<task_scheduling_params_base_ifc>& params, bool run_during_pause) override;
    void schedule_repetitive(const std::shared_ptr<task_ifc>& repetitive_task,
                             const std::shared_ptr<repetitive_task_result>& result,
                             const std::shared_ptr<repetitive_task_function_ifc>& function,
                             const std::shared_ptr<task_processor_ifc>& processor,
                             const std::shared_ptr<task_scheduling_params_base_ifc>& params,
                             bool run_during_pause) override;
    void unschedule(const std::shared_ptr<task_ifc>& task) override;
    void set_stopping() override;
    bool is_stopping() override;
    void stop_cancel_join() override;
    void pause() override;
    void set_pause_duration(duration span) override;
    duration get_pause_duration() override;
    void set_longest_sleep(duration span) override;
    duration get_longest_sleep() override;
    void wake() override;

    // The live scheduler thread, started (or restarted) when missing or ended; empty while
    // stopping or when it cannot be started (logged).
    std::shared_ptr<thread> GetSchedulerThread();
    // The health check of the tasks module's checker; never throws.
    void check_scheduler_state();
    // The same at a given time point of the unbiased clock.
    void check_scheduler_state_at(unbiased_clock::time_point now);

    // The entries' side.
    void add_entry(const std::shared_ptr<TaskParams>& entry);
    void remove_entry(const TaskParams* entry);
    // True when a thread existed to wake.
    bool wake_thread();

    size_t entry_count();
    // The passes its thread has run so far: one per wake, so a count that keeps growing while
    // nothing is due shows a thread that does not really sleep.
    uint64_t pass_count() const noexcept { return passes_.load(); }

protected:
    task_scheduler() = default;

private:
    using entry_list = std::vector<std::shared_ptr<TaskParams>>;

    static void run_loop(const std::weak_ptr<task_scheduler>& weak_self);
    // One pass: fires what is due; how long to sleep.
    duration run_pass();
    duration time_until_due(TaskParams& entry, unbiased_clock::time_point pause_until);
    // Removes the listed entries (by object); they are released by the caller, outside the lock.
    entry_list remove_entries(const std::vector<const TaskParams*>& removals);
    void repoint_runners(const thread& scheduler_thread);

    bool stopping_ = false;
    threading::critical_section lock_;
    entry_list entries_;
    // Guarded by zel::tasklib::global_lock.
    std::shared_ptr<thread> thread_;
    unbiased_clock::time_point pause_until_ = 0;
    unbiased_clock::time_point first_scheduled_ = 0;
    duration pause_duration_ = duration::from_seconds(60);
    duration longest_sleep_ = duration::from_seconds(300);
    std::atomic<uint64_t> passes_{0};
};

// The scheduler factory.
std::shared_ptr<task_scheduler> make_task_scheduler();

namespace detail {

// Test seam: called by GetSchedulerThread between starting a new thread and installing it, so
// a test can let another caller win the race there; null removes it.
void set_scheduler_race_hook_for_test(void (*hook)()) noexcept;

} // namespace detail

} // namespace zel::tasklib
