// unbiased_clock.h: the clock of task processors, the scheduler and the health checks.
//
// Time points are signed 64-bit counts of 100 ns units of QueryUnbiasedInterruptTime (interrupt
// time without sleep and hibernation; looked up at run time, Windows 7 and later), or of the
// steady clock divided by 100 where that function is missing (that fallback also counts time
// spent asleep). The largest value is the time point that never comes. Additions saturate
// there, so "never" plus anything stays "never" and no sum overflows.
//
//   const auto due = zel::tasklib::time_point_add(zel::tasklib::unbiased_clock::now(),
//                                                 zel::tasklib::duration::from_seconds(10));
//   if (due == zel::tasklib::unbiased_clock::never) { ... }
#pragma once
#include "framework/tasks/time/duration.h"

#include <cstdint>
#include <limits>

namespace zel::tasklib {

class unbiased_clock {
public:
    using time_point = int64_t;

    static constexpr time_point never = std::numeric_limits<int64_t>::max();

    static time_point now() noexcept;
};

// time + span (10 units per microsecond); never when the span is without limit or the time
// is never; saturates at never (and at the smallest value for large negative spans).
unbiased_clock::time_point time_point_add(unbiased_clock::time_point time, duration span) noexcept;

// time + minutes (600,000,000 units each), saturating like time_point_add.
unbiased_clock::time_point time_point_add_minutes(unbiased_clock::time_point time, int32_t minutes) noexcept;

namespace detail {

using clock_source = int64_t (*)();
using query_unbiased_fn = BOOL(WINAPI*)(PULONGLONG);

// The steady clock in 100 ns units: the fallback source.
int64_t steady_clock_now() noexcept;

// The time point from the given QueryUnbiasedInterruptTime (null or failing: the fallback).
int64_t clock_now_from(query_unbiased_fn query) noexcept;

// Test seam: makes now() read `source` (null: the real clock again); returns the previous one.
clock_source set_clock_source_for_test(clock_source source) noexcept;

} // namespace detail

} // namespace zel::tasklib
