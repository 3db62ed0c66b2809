// scheduling_params.cpp: due-time arithmetic of the scheduling parameters.
#include "framework/tasks/scheduler/scheduling_params.h"

#include <limits>

namespace zel::tasklib {

namespace {

// Turns clock readings and periods into due times, all signed 64-bit counts of 100 ns ticks, while
// a duration counts microseconds, ten ticks each. time_until_due measures its gap with
// ticks_between, and rearm moves a repeating entry on through rearmed_due_time. Overflowing
// results stop at these limits, because a wrapped sum would turn a far due time into a past one.
constexpr int64_t largest = std::numeric_limits<int64_t>::max();
constexpr int64_t smallest = std::numeric_limits<int64_t>::min();

} // namespace

int64_t system_clock_now() noexcept {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    // The high half is widened first, since a 32-bit value cannot be shifted by 32.
    return static_cast<int64_t>((static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime);
}

namespace detail {

// Only operands of opposite sign can overflow, so comparing them tells which end to take. The
// division truncates toward zero: 25 ticks give 2 microseconds, and 9 give 0, which already counts
// as due.
duration ticks_between(int64_t earlier, int64_t later) noexcept {
    int64_t difference = 0;
    if (__builtin_sub_overflow(later, earlier, &difference)) {
        difference = later > earlier ? largest : smallest;
    }
    return duration::from_microseconds(difference / 10);
}

int64_t ticks_add(int64_t time, int64_t ticks) noexcept {
    int64_t sum = 0;
    if (__builtin_add_overflow(time, ticks, &sum)) {
        return ticks > 0 ? largest : smallest;
    }
    return sum;
}

int64_t period_ticks(duration period) noexcept {
    if (period.infinite) {
        return largest;
    }
    int64_t ticks = 0;
    if (__builtin_mul_overflow(period.microseconds, int64_t{10}, &ticks)) {
        return period.microseconds > 0 ? largest : smallest;
    }
    return ticks;
}

// With due 100 and a step of 50, now 120 gives 150, while now 200 gives 250 because 150 has
// passed.
int64_t rearmed_due_time(int64_t due, duration period, int64_t now) noexcept {
    const int64_t step = period_ticks(period);
    const int64_t next = ticks_add(due, step);
    if (next >= now) {
        return next;
    }
    return ticks_add(now, step);
}

} // namespace detail

std::shared_ptr<task_scheduling_params_base_ifc> make_single_run_sch_params(unbiased_clock::time_point due) {
    return std::make_shared<basic_single_run_sch_params>(due);
}

bool basic_repetetive_sch_params::rearm(bool) {
    next_due_.store(detail::rearmed_due_time(next_due_.load(), period_, system_clock_now()));
    return true;
}

std::shared_ptr<task_scheduling_params_base_ifc> make_repetetive_sch_params(int64_t first_due, duration period) {
    return std::make_shared<basic_repetetive_sch_params>(first_due, period);
}

} // namespace zel::tasklib
