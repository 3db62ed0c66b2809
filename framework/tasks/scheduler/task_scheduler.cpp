// task_scheduler.cpp: the scheduler's entry list, thread and health check.
#include "framework/tasks/scheduler/task_scheduler.h"

#include "framework/core/exceptions/anomaly.h"
#include "framework/core/log/log_client.h"
#include "framework/tasks/cancellation/canceled_exception.h"
#include "framework/tasks/sync/global_lock.h"
#include "framework/tasks/scheduler/scheduler_check.h"
#include "framework/tasks/scheduler/scheduler_entries.h"
#include "framework/tasks/cancellation/this_task.h"
#include "framework/tasks/threads/teardown_budget.h"

#include <algorithm>
#include <atomic>
#include <utility>

namespace zel::tasklib {

namespace {

// Keeps a list of waiting entries and one thread that fires them when due. run_loop calls
// run_pass, sleeps for the time it returns and starts over; adding an entry, pausing or changing
// the longest sleep wakes it early. lock_ guards the list, the stop flag and the pause settings,
// while thread_ is under the global lock, taken second where both are held. Entries are cancelled
// and fired from copies of the list outside lock_. Stopping sets the flag first, so that no entry
// can join the list after it has been emptied.
constexpr log::tag tasklib_tag = log::make_tag("tasklib");
constexpr log::tag tasks_tag = log::make_tag("tasks");

// std::make_shared needs a public constructor, and the one of task_scheduler is protected. Going
// through the factory also ensures a shared owner, without which weak_from_this would give entries
// and thread an empty reference.
class constructible_task_scheduler final : public task_scheduler {
public:
    constructible_task_scheduler() = default;
};

std::atomic<void (*)()> race_hook{nullptr};

// Cancels a scheduler thread and waits the teardown budget for its end. A thread stuck
// elsewhere (a fired task's body or a scheduling check runs on it, and may ignore its
// cancellation) is reported and left behind; from the thread itself the join answers false at
// once, and nothing is reported.
void end_within_budget(thread& scheduler_thread) {
    scheduler_thread.cancel();
    if (!scheduler_thread.join(teardown_budget()) && scheduler_thread.thread_id() != GetCurrentThreadId()) {
        main::report_anomaly("task_scheduler: its thread did not end in time.");
    }
}

} // namespace

namespace detail {

void set_scheduler_race_hook_for_test(void (*hook)()) noexcept {
    race_hook.store(hook);
}

} // namespace detail

std::shared_ptr<task_scheduler> make_task_scheduler() {
    return std::make_shared<constructible_task_scheduler>();
}

task_scheduler::~task_scheduler() {
    // An exception that left a destructor would end the process, so both kinds are caught here.
    try {
        stop_cancel_join();
    } catch (const std::exception& e) {
        log::WriteException(tasks_tag, e);
    } catch (const canceled_exception&) {
    }
}

void task_scheduler::schedule(const std::shared_ptr<task_ifc>& task, const std::shared_ptr<task_processor_ifc>& processor,
                              const std::shared_ptr<task_scheduling_params_base_ifc>& params, bool run_during_pause) {
    // The entry gets a weak reference because the scheduler owns its entries; a strong one would
    // form a cycle and keep both alive.
    add_entry(std::make_shared<SingleTaskParams>(weak_from_this(), processor, task, run_during_pause, params));
}

void task_scheduler::schedule_repetitive(const std::shared_ptr<task_ifc>& repetitive_task,
                                         const std::shared_ptr<repetitive_task_result>& result,
                                         const std::shared_ptr<repetitive_task_function_ifc>& function,
                                         const std::shared_ptr<task_processor_ifc>& processor,
                                         const std::shared_ptr<task_scheduling_params_base_ifc>& params,
                                         bool run_during_pause) {
    add_entry(RepetitiveTaskParams::make(weak_from_this(), processor, repetitive_task, run_during_pause, params,
                                         function, result));
}

void task_scheduler::add_entry(const std::shared_ptr<TaskParams>& entry) {
    const std::shared_ptr<task_ifc> task = entry->get_task();
    if (!task) {
        return;
    }
    bool appended = false;
    {
        const sync::critical_section_lock guard(lock_);
        // Zero stands for nothing scheduled yet. The time is set once, even if this entry is then
        // refused, and the health check reads it later.
        if (first_scheduled_ == 0) {
            first_scheduled_ = unbiased_clock::now();
        }
        // Checked in the same locked section as the push, because remove_entry takes this lock
        // too: a removal that comes later finds the entry listed, while an earlier one would have
        // found nothing to remove.
        if (task->is_cancelled()) {
            return;
        }
        if (!stopping_) {
            entries_.push_back(entry);
            appended = true;
        }
    }
    // Refused because the scheduler is stopping. The cancel waits until the lock is released,
    // since it runs task code.
    if (!appended) {
        entry->cancel();
        return;
    }
    // The entry is listed before the thread is looked up, so a thread started here finds it in its
    // first pass, and one already asleep is woken to look again.
    if (const std::shared_ptr<thread> scheduler_thread = GetSchedulerThread()) {
        entry->point_runner_at(*scheduler_thread);
        scheduler_thread->wake();
    } else {
        // No thread is there to fire the entry, so its task is cancelled instead of being left
        // waiting.
        entry->cancel();
    }
}

task_scheduler::entry_list task_scheduler::remove_entries(const std::vector<const TaskParams*>& removals) {
    entry_list removed;
    const sync::critical_section_lock guard(lock_);
    const auto listed = [&](const std::shared_ptr<TaskParams>& entry) {
        return std::find(removals.begin(), removals.end(), entry.get()) != removals.end();
    };
    // Copied before erasing, so the returned list still owns the entries and none is destroyed
    // under the lock. An empty removal list matches nothing.
    std::copy_if(entries_.begin(), entries_.end(), std::back_inserter(removed), listed);
    std::erase_if(entries_, listed);
    return removed;
}

void task_scheduler::remove_entry(const TaskParams* entry) {
    // The removed entry is released here, outside the lock: its destructor lets its task go.
    const entry_list removed = remove_entries({entry});
}

void task_scheduler::unschedule(const std::shared_ptr<task_ifc>& task) {
    // Declared before the guard on purpose: locals are destroyed in reverse order, so the lock is
    // released first and the entries go after it.
    entry_list removed;
    const sync::critical_section_lock guard(lock_);
    for (auto it = entries_.begin(); it != entries_.end();) {
        if ((*it)->get_task() == task) {
            removed.push_back(std::move(*it));
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
}

void task_scheduler::set_stopping() {
    {
        // The flag is set before the thread is cancelled, so a GetSchedulerThread call that begins
        // afterwards does not replace the cancelled thread with a new one.
        const sync::critical_section_lock guard(lock_);
        stopping_ = true;
    }
    if (const std::shared_ptr<thread> scheduler_thread = copy_under_global_lock(thread_)) {
        scheduler_thread->cancel();
    }
}

bool task_scheduler::is_stopping() {
    const sync::critical_section_lock guard(lock_);
    return stopping_;
}

void task_scheduler::stop_cancel_join() {
    // Must come before the swap below: once the flag is set, add_entry appends nothing more, so
    // the swap takes the last entries there will be.
    set_stopping();
    entry_list taken;
    {
        const sync::critical_section_lock guard(lock_);
        taken.swap(entries_);
    }
    for (const std::shared_ptr<TaskParams>& entry : taken) {
        // Caught per entry, so that one failing cancel does not keep the remaining entries from
        // being cancelled.
        try {
            entry->cancel();
        } catch (const std::exception& e) {
            log::WriteException(tasks_tag, e);
        } catch (const canceled_exception&) {
        }
    }
    // Also from the scheduler thread itself, when its loop let the last reference go.
    if (const std::shared_ptr<thread> scheduler_thread = copy_under_global_lock(thread_)) {
        end_within_budget(*scheduler_thread);
    }
}

void task_scheduler::pause() {
    {
        const sync::critical_section_lock guard(lock_);
        // A further call replaces the end of the pause instead of adding to it: with 60 s set,
        // pausing at 0 s and again at 20 s ends at 80 s.
        pause_until_ = time_point_add(unbiased_clock::now(), pause_duration_);
    }
    // The sleeping thread worked out its wait from the old pause end, so it has to run another
    // pass. Unlike wake, this starts no thread.
    wake_thread();
}

void task_scheduler::set_pause_duration(duration span) {
    // Applies to later calls of pause; a pause already running keeps its end.
    const sync::critical_section_lock guard(lock_);
    pause_duration_ = span;
}

duration task_scheduler::get_pause_duration() {
    const sync::critical_section_lock guard(lock_);
    return pause_duration_;
}

void task_scheduler::set_longest_sleep(duration span) {
    {
        const sync::critical_section_lock guard(lock_);
        longest_sleep_ = span;
    }
    wake_thread();
}

duration task_scheduler::get_longest_sleep() {
    const sync::critical_section_lock guard(lock_);
    return longest_sleep_;
}

void task_scheduler::wake() {
    if (const std::shared_ptr<thread> scheduler_thread = GetSchedulerThread()) {
        scheduler_thread->wake();
    }
}

bool task_scheduler::wake_thread() {
    const std::shared_ptr<thread> scheduler_thread = copy_under_global_lock(thread_);
    if (!scheduler_thread) {
        return false;
    }
    scheduler_thread->wake();
    return true;
}

size_t task_scheduler::entry_count() {
    const sync::critical_section_lock guard(lock_);
    return entries_.size();
}

// Works in three steps: read the current thread, start a new one without holding a lock, then
// install it only if thread_ is still the one read. Of several callers racing here one installs
// its thread, and the others end theirs and return the winner's. While stopping, the thread seen
// is returned as it is, which may be empty or ended.
std::shared_ptr<thread> task_scheduler::GetSchedulerThread() {
    try {
        const std::shared_ptr<thread> seen = copy_under_global_lock(thread_);
        if ((seen && !seen->is_ended()) || is_stopping()) {
            return seen;
        }
        // The thread's function holds the scheduler weakly, because the scheduler holds the
        // thread; a strong capture would keep the scheduler from ever being destroyed.
        std::weak_ptr<task_scheduler> weak_self = weak_from_this();
        std::shared_ptr<thread> fresh =
            thread::create("task_scheduler_impl", [weak_self] { run_loop(weak_self); });
        fresh->start(THREAD_PRIORITY_NORMAL);
        if (void (*const hook)() = race_hook.load()) {
            hook();
        }
        std::shared_ptr<thread> winner;
        // Takes the old thread out of thread_ so that its last reference is not dropped inside the
        // global lock.
        std::shared_ptr<thread> replaced;
        {
            const sync::critical_section_lock guard(global_lock());
            if (thread_ == seen) {
                replaced = std::exchange(thread_, fresh);
            } else {
                winner = thread_;
            }
        }
        if (winner) {
            // Another caller was faster. The new thread may already run a pass; it gets the
            // budget of every other scheduler-thread join.
            end_within_budget(*fresh);
            return winner;
        }
        // Entries listed under the old thread still name it as their runner. Those added after the
        // copy in repoint_runners are pointed at the thread by add_entry itself.
        repoint_runners(*fresh);
        return fresh;
    } catch (const std::exception& e) {
        log::WriteExceptionf(log::get_default_logger().get(), tasklib_tag, e, "%s",
                             "zel::tasklib::task_scheduler::GetSchedulerThread");
        return {};
    }
}

void task_scheduler::repoint_runners(const thread& scheduler_thread) {
    entry_list waiting;
    {
        const sync::critical_section_lock guard(lock_);
        waiting = entries_;
    }
    for (const std::shared_ptr<TaskParams>& entry : waiting) {
        entry->point_runner_at(scheduler_thread);
    }
}

void task_scheduler::check_scheduler_state() {
    check_scheduler_state_at(unbiased_clock::now());
}

void task_scheduler::check_scheduler_state_at(unbiased_clock::time_point now) {
    try {
        detail::scheduler_check_verdict verdict = detail::scheduler_check_verdict::quiet;
        {
            // Decided under the lock; the restart happens after leaving it, since starting a
            // thread may wait for a competing one that needs this lock.
            const sync::critical_section_lock guard(lock_);
            const std::shared_ptr<thread> current = copy_under_global_lock(thread_);
            detail::scheduler_check_facts facts;
            facts.stopping = stopping_;
            facts.now = now;
            facts.pause_until = pause_until_;
            facts.first_scheduled = first_scheduled_;
            facts.has_entries = !entries_.empty();
            facts.thread = !current                ? detail::scheduler_thread_state::missing
                           : current->is_ended()   ? detail::scheduler_thread_state::ended
                                                   : detail::scheduler_thread_state::alive;
            verdict = detail::decide_scheduler_check(facts);
        }
        // A verdict without a report text needs no action. Otherwise GetSchedulerThread starts a
        // thread if the current one is missing or ended, and merely returns one that is alive.
        if (const char* report = detail::scheduler_check_report(verdict)) {
            main::report_anomaly(report);
            GetSchedulerThread();
        }
    } catch (const std::exception& e) {
        log::WriteExceptionf(log::get_default_logger().get(), tasks_tag, e, "%s",
                             "zel::tasklib::task_scheduler::check_scheduler_state");
    }
}

// Takes the later of the due time and the end of the pause: due in 10 s with 60 s of pause left
// gives 60 s. Once the pause is over its remainder is negative, so an entry 2 s overdue with a
// pause that ended 5 s ago stays at -2 s and fires.
duration task_scheduler::time_until_due(TaskParams& entry, unbiased_clock::time_point pause_until) {
    const duration due = entry.time_until_due();
    if (entry.run_during_pause() || due.infinite) {
        return due;
    }
    const duration pause_left = detail::ticks_between(unbiased_clock::now(), pause_until);
    return pause_left.microseconds > due.microseconds ? pause_left : due;
}

// Decides first and acts later: each entry of the copy is asked whether it is due, finished
// entries leave the list, and only then are the due ones fired, in list order. The result is the
// shortest time left among the entries that stay, or unlimited if there are none.
duration task_scheduler::run_pass() {
    ++passes_;
    duration wait = duration::unlimited();
    bool wake_often = false;
    struct firing {
        std::shared_ptr<TaskParams> entry;
        bool keep;
    };
    std::vector<firing> fire_list;
    std::vector<const TaskParams*> removals;
    entry_list snapshot;
    unbiased_clock::time_point pause_until = 0;
    duration longest_sleep;
    {
        const sync::critical_section_lock guard(lock_);
        // The copy lets entries be questioned without the lock. One added meanwhile is left to the
        // next pass, for which add_entry wakes the thread.
        snapshot = entries_;
        pause_until = pause_until_;
        longest_sleep = longest_sleep_;
    }
    for (const std::shared_ptr<TaskParams>& entry : snapshot) {
        try {
            if (!entry->get_task()) {
                removals.push_back(entry.get());
                continue;
            }
            duration due = time_until_due(*entry, pause_until);
            if (!due.infinite && due.microseconds <= 0) {
                const bool fire = entry->should_fire();
                // Asked even when the entry does not fire this time, since being due and firing
                // are separate answers: an entry can be skipped and still stay listed for its next
                // turn.
                const bool keep = entry->keep_after_fire(fire);
                if (fire) {
                    fire_list.push_back({entry, keep});
                }
                if (!keep) {
                    removals.push_back(entry.get());
                    continue;
                }
                // Measured again because keep_after_fire may have moved the due time on; the old
                // value is zero or less and would make the thread wake at once.
                due = time_until_due(*entry, pause_until);
            }
            if (entry->needs_periodic_wake()) {
                wake_often = true;
            }
            wait = shorter(wait, due);
        } catch (const canceled_exception&) {
        }
    }
    // The cap applies only if an entry asked for it: with the next due time 20 minutes away and a
    // longest sleep of 5 minutes, the thread wakes after 5.
    if (wake_often) {
        wait = shorter(wait, longest_sleep);
    }
    // Removal precedes firing, so a finished entry is no longer listed while its task is handed
    // on. The local lists keep it alive until the pass returns.
    const entry_list removed = remove_entries(removals);
    for (const firing& item : fire_list) {
        // A cancellation thrown by one entry must not stop the entries behind it from firing.
        try {
            item.entry->fire(item.keep);
        } catch (const canceled_exception&) {
        }
    }
    return wait;
}

void task_scheduler::run_loop(const std::weak_ptr<task_scheduler>& weak_self) {
    for (;;) {
        try {
            duration wait;
            {
                // Held for one pass only: the scheduler may go while its thread sleeps.
                const std::shared_ptr<task_scheduler> self = weak_self.lock();
                // The scheduler is gone, so the thread ends by itself.
                if (!self) {
                    return;
                }
                wait = self->run_pass();
            }
            // A wait of zero or less becomes 1 ms, so an entry that stays overdue cannot make the
            // loop spin without sleeping.
            if (!wait.infinite && wait.microseconds <= 0) {
                wait = duration::from_microseconds(1000);
            }
            this_task::sleep_for(wait);
        } catch (const std::exception& e) {
            log::WriteException(tasklib_tag, e);
            // A failing pass is tried again after 10 s, which keeps a lasting error from flooding
            // the log.
            this_task::sleep_for(duration::from_seconds(10));
        }
    }
}

} // namespace zel::tasklib
