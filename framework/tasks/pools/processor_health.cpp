// processor_health.cpp: the health decision of a task processor (see processor_health.h).
#include "framework/tasks/pools/processor_health.h"

#include <algorithm>
#include <limits>

namespace zel::tasklib::detail {

namespace {

// Twice the span, in double precision and clamped to the 64-bit range; without limit stays so.
duration doubled(duration span) noexcept {
    if (span.infinite) {
        return span;
    }
    const double twice = 2.0 * static_cast<double>(span.microseconds);
    if (twice >= static_cast<double>(std::numeric_limits<int64_t>::max())) {
        return duration::from_microseconds(std::numeric_limits<int64_t>::max());
    }
    if (twice <= static_cast<double>(std::numeric_limits<int64_t>::min())) {
        return duration::from_microseconds(std::numeric_limits<int64_t>::min());
    }
    return duration::from_microseconds(static_cast<int64_t>(twice));
}

} // namespace

bool health_check_due(const processor_health_view& view) noexcept {
    return !view.stopping && !view.queue_empty && view.now > time_point_add(view.check_grace_start, check_grace_period);
}

processor_health_verdict judge_processor_health(const processor_health_view& view, double idle_share) noexcept {
    processor_health_verdict verdict;
    if (!health_check_due(view) || idle_share < busy_machine_idle_share) {
        return verdict;
    }
    const unbiased_clock::time_point front = view.front_queued_at;
    const bool stalled = view.last_extraction != 0 &&
                         view.now > time_point_add(std::max(view.last_extraction, front), view.stall_limit);
    const bool overdue = view.now > time_point_add(front, view.queue_wait_limit);
    if (!stalled && !overdue) {
        return verdict;
    }
    if (view.workers == 0) {
        verdict.report = processor_report::no_worker;
        verdict.add_worker = true;
        return verdict;
    }
    if (view.idle_workers != 0) {
        // Waking is always right; only the report is kept for queues younger than twice the limit.
        verdict.wake_idle_workers = true;
        if (view.now <= time_point_add(front, doubled(view.queue_wait_limit))) {
            verdict.report = processor_report::idle_not_extracting;
        }
        return verdict;
    }
    verdict.report = stalled ? processor_report::all_busy : processor_report::task_not_processed;
    verdict.extra_worker_due = view.now >= time_point_add(view.last_extra_worker, extra_worker_interval);
    return verdict;
}

} // namespace zel::tasklib::detail
