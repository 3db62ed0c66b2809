// scheduler_check.h: the decision of the scheduler's health check, as a pure function.
//
// The check stays quiet while the scheduler stops, while a pause lasts, before anything was
// scheduled, during the first minute after that and while nothing is scheduled; otherwise a
// missing or ended scheduler thread is reported (on every check that finds it) and restarted.
//
//   const auto verdict = zel::tasklib::detail::decide_scheduler_check(facts);
//   if (verdict != scheduler_check_verdict::healthy) restart();
#pragma once
#include "framework/tasks/time/unbiased_clock.h"

namespace zel::tasklib::detail {

enum class scheduler_thread_state { missing, ended, alive };

struct scheduler_check_facts {
    bool stopping = false;
    unbiased_clock::time_point now = 0;
    unbiased_clock::time_point pause_until = 0;
    // 0: nothing scheduled yet.
    unbiased_clock::time_point first_scheduled = 0;
    bool has_entries = false;
    scheduler_thread_state thread = scheduler_thread_state::alive;
};

enum class scheduler_check_verdict {
    quiet,           // not looked at
    healthy,         // the thread lives
    thread_missing,  // "no scheduler thread is created": restart
    thread_ended,    // "scheduler thread is ended": restart
};

scheduler_check_verdict decide_scheduler_check(const scheduler_check_facts& facts) noexcept;

// The anomaly text of a verdict that restarts the thread; null otherwise.
const char* scheduler_check_report(scheduler_check_verdict verdict) noexcept;

} // namespace zel::tasklib::detail
