// thread_policies.cpp: the shared policy rules and the values of the three pools (see thread_policies.h).
#include "framework/tasks/pools/thread_policies.h"

#include "framework/tasks/pools/processor_reports.h"

#include <windows.h>

namespace zel::tasklib {

namespace {

// Holds the limits, times and priorities of the three pools and the rules that turn them into
// decisions. The rules live in valued_thread_policy and the pool classes differ only in the values
// they pass in. A worker first asks should_retire and, if it stays, get_idle_wait, so the two must
// agree on what idle_time means.
constexpr duration pool_idle_time = duration::from_seconds(10);
constexpr duration pool_stall_limit = duration::from_seconds(60);

// The values are positional: a field added to or moved within thread_policy_values changes the
// meaning of all three tables.
constexpr thread_policy_values std_priority_values{
    30, 10, pool_idle_time, 0, THREAD_PRIORITY_NORMAL, 0, duration::from_seconds(120), pool_stall_limit};

constexpr thread_policy_values low_priority_values{
    20, 0, pool_idle_time, 0, THREAD_PRIORITY_BELOW_NORMAL, 0, duration::unlimited(), pool_stall_limit};

// Begin and end are mode switches rather than levels, so each task must be enclosed by the pair.
constexpr thread_policy_values background_priority_values{20, 0, pool_idle_time, 0, THREAD_MODE_BACKGROUND_BEGIN,
                                                          THREAD_MODE_BACKGROUND_END, duration::unlimited(),
                                                          pool_stall_limit};

// a >= b for finite spans; a span without limit is longer than any finite one.
bool at_least(duration a, duration b) noexcept {
    // Tested first, so two spans without limit also compare as at least equal.
    if (a.infinite) {
        return true;
    }
    return !b.infinite && a.microseconds >= b.microseconds;
}

} // namespace

duration valued_thread_policy::get_idle_wait(duration idle_so_far) const {
    if (values_.idle_time.infinite || idle_so_far.infinite) {
        // With an idle_time of 10 s, a worker idle for 0 s waits 10 s. One kept past that, say at
        // 10.1 s, sleeps until it is woken or cancelled.
        return duration::unlimited();
    }
    // The full idle time, not what is left of it: a worker checks again one idle time later.
    return at_least(values_.idle_time, idle_so_far) ? values_.idle_time : duration::unlimited();
}

void valued_thread_policy::on_task_taken(task_processor_ifc&, thread&) {}

bool valued_thread_policy::should_retire(task_processor_ifc&, thread&, duration idle_so_far, uint32_t,
                                         uint32_t idle_workers) const {
    // idle_workers includes the asking worker. With keep_idle_threads at 10, a count of 9 keeps it
    // however long it has idled, while at 10 the idle time decides.
    if (idle_workers < values_.keep_idle_threads) {
        return false;
    }
    if (idle_so_far.infinite) {
        return true;
    }
    if (values_.idle_time.infinite) {
        return false;
    }
    return idle_so_far.microseconds >= values_.idle_time.microseconds;
}

bool valued_thread_policy::may_add_worker(uint32_t workers) const {
    // A max_threads of 0 means no limit. With 30, a count of 29 allows one more and 30 does not.
    return values_.max_threads == 0 || workers < values_.max_threads;
}

bool valued_thread_policy::report_task_not_processed(const std::string& processor_name) {
    detail::report_processor_once(detail::processor_report::task_not_processed, processor_name);
    // Accepts even when the report was raised earlier, so an extra worker can still be added on
    // later checks.
    return true;
}

bool valued_thread_policy::report_all_busy(const std::string& processor_name) {
    detail::report_processor_once(detail::processor_report::all_busy, processor_name);
    return true;
}

namespace detail {

std_priority_thread_policy::std_priority_thread_policy() noexcept : valued_thread_policy(std_priority_values) {}

low_priority_thread_policy::low_priority_thread_policy() noexcept : valued_thread_policy(low_priority_values) {}

background_priority_thread_policy::background_priority_thread_policy() noexcept
    : valued_thread_policy(background_priority_values) {}

} // namespace detail

} // namespace zel::tasklib
