// wall_clock.h: points of the system clock (the wall clock) and the time left of a timeout on it.
//
// Task containers count their deadlines on the wall clock, so a change of the system time
// stretches or cuts the waits in progress: set back an hour, a wait runs an hour longer; set
// forward past the deadline, it ends at once. remaining_time_at is the rule as a pure function;
// remaining_time reads the clock. (Waits that must not move with the clock count on the steady
// clock: remaining_time of duration.h.)
//
//   const zel::tasklib::wall_time start = zel::tasklib::wall_clock_now();
//   ended->wait(zel::tasklib::remaining_time(limit, start));
#pragma once
#include "framework/tasks/time/duration.h"

#include <cstdint>

namespace zel::tasklib {

// 100 ns ticks since 1601-01-01 UTC, as GetSystemTimeAsFileTime counts.
struct wall_time {
    int64_t ticks = 0;
};

wall_time wall_clock_now() noexcept;

// Without limit stays without limit; otherwise the deadline is start + timeout and the result
// the whole microseconds from now to it, or zero once now is at or past it.
duration remaining_time_at(duration timeout, wall_time start, wall_time now) noexcept;

// remaining_time_at with the system clock's present.
duration remaining_time(duration timeout, wall_time start) noexcept;

} // namespace zel::tasklib
