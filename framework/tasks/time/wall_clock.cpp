// wall_clock.cpp: the system clock and the time left on it (see wall_clock.h).
#include "framework/tasks/time/wall_clock.h"

#include "framework/tasks/time/filetime.h"

#include <limits>

#include <windows.h>

namespace zel::tasklib {

namespace {

constexpr int64_t ticks_per_microsecond = 10;

// start + timeout in ticks, held at the ends of the range instead of overflowing.
int64_t deadline_of(int64_t start, int64_t timeout_us) noexcept {
    int64_t length = 0;
    int64_t deadline = 0;
    if (__builtin_mul_overflow(timeout_us, ticks_per_microsecond, &length) ||
        __builtin_add_overflow(start, length, &deadline)) {
        return timeout_us < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    }
    return deadline;
}

} // namespace

wall_time wall_clock_now() noexcept {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    return {detail::to_int64(now)};
}

duration remaining_time_at(duration timeout, wall_time start, wall_time now) noexcept {
    if (timeout.infinite) {
        return timeout;
    }
    const int64_t deadline = deadline_of(start.ticks, timeout.microseconds);
    if (now.ticks >= deadline) {
        return duration::from_microseconds(0);
    }
    int64_t left = 0;
    if (__builtin_sub_overflow(deadline, now.ticks, &left)) {
        left = std::numeric_limits<int64_t>::max();
    }
    return duration::from_microseconds(left / ticks_per_microsecond);
}

duration remaining_time(duration timeout, wall_time start) noexcept {
    return remaining_time_at(timeout, start, wall_clock_now());
}

} // namespace zel::tasklib
