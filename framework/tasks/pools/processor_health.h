// processor_health.h: the health decision of a task processor, as a pure function.
//
// The check looks at one moment of a processor (its times, its workers, the age of its front
// task) and the machine's idle share, and says what to do:
//   - nothing while the processor is stopping, its queue is empty or its grace period of
//     180 s (from construction or restart_check_grace) runs; nothing while the machine's idle
//     share is below 5 %; nothing unless the work is stalled (nothing taken for the stall
//     limit since the later of the last taking and the front task's queuing) or overdue (the
//     front task waited longer than the queue wait limit);
//   - no worker at all: report it and add one;
//   - idle workers while tasks wait: wake them all; report it only while the front task has
//     waited no longer than twice the queue wait limit (an older queue is woken silently);
//   - every worker busy: report "all busy" when stalled, else "task not processed"; one extra
//     worker is due when the last was granted 60 s ago or more, beyond the policy's maximum
//     and with no upper bound: a pool stuck for an hour has 60 more workers.
// The processor applies the verdict (task_processor.h); the reports go once per process.
//
//   const processor_health_view view{now, false, false, front_time, grace, taken, extra, 30, 0, stall, wait};
//   if (health_check_due(view)) apply(judge_processor_health(view, sampled_cpu_idle_share(now)));
#pragma once
#include "framework/tasks/pools/processor_reports.h"
#include "framework/tasks/time/unbiased_clock.h"

#include <cstdint>
#include <optional>

namespace zel::tasklib::detail {

inline constexpr duration check_grace_period = duration::from_seconds(180);
inline constexpr duration extra_worker_interval = duration::from_seconds(60);
inline constexpr double busy_machine_idle_share = 0.05;

struct processor_health_view {
    unbiased_clock::time_point now = 0;
    bool stopping = false;
    bool queue_empty = true;
    unbiased_clock::time_point front_queued_at = 0;
    unbiased_clock::time_point check_grace_start = 0;
    // 0 after a worker found the queue empty.
    unbiased_clock::time_point last_extraction = 0;
    unbiased_clock::time_point last_extra_worker = 0;
    uint32_t workers = 0;
    uint32_t idle_workers = 0;
    duration stall_limit = duration::unlimited();
    duration queue_wait_limit = duration::unlimited();
};

struct processor_health_verdict {
    // The report to raise; the busy reports go through the policy, whose answer decides
    // whether a due extra worker is granted.
    std::optional<processor_report> report;
    bool wake_idle_workers = false;
    // A worker for a processor without any.
    bool add_worker = false;
    // Busy reports: 60 s have passed since the last extra worker.
    bool extra_worker_due = false;

    bool operator==(const processor_health_verdict&) const = default;
};

// Past the cheap gates (stopping, empty queue, grace period): the idle share is worth sampling.
bool health_check_due(const processor_health_view& view) noexcept;

processor_health_verdict judge_processor_health(const processor_health_view& view, double idle_share) noexcept;

} // namespace zel::tasklib::detail
