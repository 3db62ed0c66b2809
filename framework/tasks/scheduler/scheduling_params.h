// scheduling_params.h: when a scheduled task is due.
//
// A scheduling-parameters object tells the scheduler how long until its entry is due, moves on
// to the next due time each time the entry is found due (rearm), and asks for periodic or
// after-run wake-ups. Two kinds exist: run-once parameters over the unbiased clock, and
// repeating parameters over the system clock (the wall clock, 100 ns ticks). The arithmetic is
// in pure functions of the times involved, and saturates: "never" (the largest time point)
// plus anything stays "never", and the time until "never" is a huge finite span.
//
//   scheduler->schedule(task, processor,
//                       zel::tasklib::make_single_run_sch_params(zel::tasklib::time_point_add(
//                           zel::tasklib::unbiased_clock::now(), zel::tasklib::duration::from_seconds(5))),
//                       false);
//   auto every_minute = zel::tasklib::make_repetetive_sch_params(zel::tasklib::system_clock_now(),
//                                                                zel::tasklib::duration::from_seconds(60));
#pragma once
#include "framework/core/modules/interface_versions.h"
#include "framework/tasks/time/duration.h"
#include "framework/tasks/time/unbiased_clock.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace zel::tasklib {

class task_scheduling_params_base_ifc : public mi::versioned_interface<InterfaceBase, 1> {
public:
    // True asks the scheduler thread to wake at least every longest-sleep interval.
    virtual bool needs_periodic_wake() = 0;
    // Time left until the next due time; zero or negative when due.
    virtual duration time_until_due() = 0;
    // Called each time the entry is found due: moves on to the next due time; whether another
    // repetition may follow.
    virtual bool rearm(bool fired) = 0;
    // After a repetitive run ends: true wakes the scheduler thread.
    virtual bool wake_after_run() = 0;
};

// The system clock (GetSystemTimeAsFileTime) in 100 ns ticks.
int64_t system_clock_now() noexcept;

namespace detail {

// (later - earlier) / 10 microseconds, saturating at the ends of the signed 64-bit range.
duration ticks_between(int64_t earlier, int64_t later) noexcept;

// time + ticks, saturating.
int64_t ticks_add(int64_t time, int64_t ticks) noexcept;

// A period in 100 ns ticks; without limit: the largest value.
int64_t period_ticks(duration period) noexcept;

// The next due time after a due time was reached at `now`: one period on; when that is still
// in the past (the repetition fell behind), one period after now, so missed periods are
// skipped rather than caught up. Without limit the result is "never".
int64_t rearmed_due_time(int64_t due, duration period, int64_t now) noexcept;

} // namespace detail

class basic_single_run_sch_params final : public task_scheduling_params_base_ifc {
public:
    explicit basic_single_run_sch_params(unbiased_clock::time_point due) noexcept : due_(due) {}

    bool needs_periodic_wake() override { return false; }
    duration time_until_due() override { return detail::ticks_between(unbiased_clock::now(), due_); }
    bool rearm(bool) override { return false; }
    bool wake_after_run() override { return false; }

    unbiased_clock::time_point due() const noexcept { return due_; }

private:
    const unbiased_clock::time_point due_;
};

std::shared_ptr<task_scheduling_params_base_ifc> make_single_run_sch_params(unbiased_clock::time_point due);

class basic_repetetive_sch_params final : public task_scheduling_params_base_ifc {
public:
    basic_repetetive_sch_params(int64_t first_due, duration period) noexcept : next_due_(first_due), period_(period) {}

    bool needs_periodic_wake() override { return false; }
    duration time_until_due() override { return detail::ticks_between(system_clock_now(), next_due_.load()); }
    bool rearm(bool fired) override;
    bool wake_after_run() override { return false; }

    int64_t next_due() const noexcept { return next_due_.load(); }

private:
    std::atomic<int64_t> next_due_;
    const duration period_;
};

// First due time in system-clock ticks (system_clock_now), and the period.
std::shared_ptr<task_scheduling_params_base_ifc> make_repetetive_sch_params(int64_t first_due, duration period);

} // namespace zel::tasklib
