// scheduler_check.cpp: the decision of the scheduler's health check.
#include "framework/tasks/scheduler/scheduler_check.h"

namespace zel::tasklib::detail {

// Decides from a snapshot of facts whether the scheduler thread needs attention, and gives the
// text to report. The quiet conditions come first, so a missing thread goes unreported while one
// of them holds.
scheduler_check_verdict decide_scheduler_check(const scheduler_check_facts& facts) noexcept {
    // The limits themselves are not quiet: now equal to pause_until, or to exactly one minute
    // after first_scheduled, goes on to the thread check.
    if (facts.stopping || facts.now < facts.pause_until || facts.first_scheduled == 0 ||
        facts.now < time_point_add_minutes(facts.first_scheduled, 1) || !facts.has_entries) {
        return scheduler_check_verdict::quiet;
    }
    switch (facts.thread) {
    case scheduler_thread_state::missing:
        return scheduler_check_verdict::thread_missing;
    case scheduler_thread_state::ended:
        return scheduler_check_verdict::thread_ended;
    case scheduler_thread_state::alive:
        break;
    }
    return scheduler_check_verdict::healthy;
}

const char* scheduler_check_report(scheduler_check_verdict verdict) noexcept {
    switch (verdict) {
    case scheduler_check_verdict::thread_missing:
        return "task_scheduler: no scheduler thread is created.";
    case scheduler_check_verdict::thread_ended:
        return "task_scheduler: scheduler thread is ended.";
    // Covers quiet and healthy, so callers must expect null.
    default:
        return nullptr;
    }
}

} // namespace zel::tasklib::detail
