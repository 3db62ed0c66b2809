// task_processor_health.cpp: a processor applying its health check (see processor_health.h).
#include "framework/tasks/pools/task_processor.h"

#include "framework/core/log/log_client.h"
#include "framework/tasks/accounting/cpu_idle_share.h"
#include "framework/tasks/task/failure_log.h"
#include "framework/tasks/threads/thread.h"
#include "framework/tasks/threads/thread_registry.h"

namespace zel::tasklib {

// Applies the health rules to a processor's current state and carries out the verdict. Both entry
// points, this method and add_locked, reach CheckProcessorState_NoLock with lock_ held; it copies
// the state into a view, has it judged and lets apply_health_verdict report, wake workers or ask
// for one more. The worker itself is started only after the lock is left, because create_worker
// takes the lock itself and may wait for a thread.
void task_processor::check_processor_state() {
    try {
        bool add_worker = false;
        {
            const sync::critical_section_lock guard(lock_);
            add_worker = CheckProcessorState_NoLock();
            if (add_worker) {
                ++workers_being_created_;
            }
        }
        if (add_worker) {
            create_worker();
        }
    } catch (const std::exception& e) {
        log::WriteException(detail::tasks_tag, e);
    }
}

// Catches its own failures because add_locked calls it for a task that is already queued: an
// exception passing on to submit would cancel that task.
bool task_processor::CheckProcessorState_NoLock() {
    bool add_worker = false;
    try {
        const detail::processor_health_view view = health_view(unbiased_clock::now());
        // Comes before the CPU sample, so a check that is not due costs only the view.
        if (!detail::health_check_due(view)) {
            return false;
        }
        // The sample lock is taken inside this processor's lock, never the other way round.
        const double idle_share = sampled_cpu_idle_share(view.now);
        apply_health_verdict(view, detail::judge_processor_health(view, idle_share), add_worker);
    } catch (const std::exception& e) {
        log::WriteExceptionf(log::logger_from_module().get(), detail::tasks_tag, e, "%s",
                             "zel::tasklib::task_processor::CheckProcessorState_NoLock");
    }
    return add_worker;
}

detail::processor_health_view task_processor::health_view(unbiased_clock::time_point now) const {
    detail::processor_health_view view;
    view.now = now;
    view.stopping = stopping_;
    view.queue_empty = queue_.empty();
    // An empty queue has no front to read; 0 stands in for its time.
    view.front_queued_at = queue_.empty() ? 0 : queue_.front().queued_at;
    view.check_grace_start = check_grace_start_;
    view.last_extraction = last_extraction_;
    view.last_extra_worker = last_extra_worker_;
    // Counts listed workers only; those still being created are not in the view.
    view.workers = static_cast<uint32_t>(workers_.size());
    view.idle_workers = static_cast<uint32_t>(idle_.size());
    view.stall_limit = policy_->get_stall_limit();
    view.queue_wait_limit = policy_->get_queue_wait_limit();
    return view;
}

void task_processor::apply_health_verdict(const detail::processor_health_view& view,
                                          const detail::processor_health_verdict& verdict, bool& add_worker) {
    // The busy reports go through the policy, whose answer decides on the extra worker.
    bool accepted = false;
    // verdict.report may be empty. An empty optional equals no report value, so both comparisons
    // are then false and accepted stays false.
    if (verdict.report == detail::processor_report::all_busy) {
        accepted = policy_->report_all_busy(name_);
    } else if (verdict.report == detail::processor_report::task_not_processed) {
        accepted = policy_->report_task_not_processed(name_);
    } else if (verdict.report) {
        detail::report_processor_once(*verdict.report, name_);
    }
    if (verdict.wake_idle_workers) {
        wake_idle_workers_locked();
    }
    if (verdict.add_worker) {
        add_worker = true;
    }
    // Needs both a report the policy accepted and a due extra worker, unlike verdict.add_worker,
    // which counts by itself. The time stored is the one the verdict was judged by, and the next
    // view carries it as last_extra_worker.
    if (accepted && verdict.extra_worker_due) {
        last_extra_worker_ = view.now;
        add_worker = true;
    }
}

// Each id has its own try block, so one failure does not leave the remaining workers asleep. The
// list can be cleared because a worker that finds no task enters itself again in take_next_task.
void task_processor::wake_idle_workers_locked() noexcept {
    for (const DWORD id : idle_) {
        try {
            if (const std::shared_ptr<thread> worker = the_thread_registry().find(id)) {
                worker->wake();
            }
        } catch (...) {
            // A worker that cannot be found now wakes by its own idle wait.
        }
    }
    idle_.clear();
}

} // namespace zel::tasklib
