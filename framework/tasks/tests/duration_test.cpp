// Time spans: the one milliseconds rule of every wait, and the remaining time of a wait.
#include "framework/tasks/time/duration.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace zel::tasklib {
namespace {

// Pins down the arithmetic of time spans at its edges, with no real waiting. A span is either
// unlimited or a signed count of microseconds, and the makers, the conversion to a Windows wait
// and the remaining time must all saturate instead of wrapping. Tables of input and expected
// result cover the pure functions; the last test reads the steady clock and so allows a margin.
constexpr int64_t max_us = std::numeric_limits<int64_t>::max();

TEST(duration, wait_milliseconds_follow_one_rule) {
    // Whole milliseconds count and the rest is cut off: 1999 / 1000 gives 1. A span of 0xFFFFFFFF
    // ms would equal INFINITE, so it is held at 0xFFFFFFFE, as are all longer finite spans.
    const struct {
        duration span;
        DWORD expected;
    } rows[] = {
        {duration::unlimited(), INFINITE},
        {duration::from_microseconds(0), 0},
        {duration::from_microseconds(-5), 0},
        {duration::from_microseconds(std::numeric_limits<int64_t>::min()), 0},
        {duration::from_microseconds(999), 0},
        {duration::from_microseconds(1000), 1},
        {duration::from_microseconds(1500), 1},
        {duration::from_microseconds(1999), 1},
        {duration::from_seconds(30), 30000},
        // Finite spans never become INFINITE and never wrap to a short wait.
        {duration::from_microseconds(int64_t{0xFFFFFFFE} * 1000), 0xFFFFFFFE},
        {duration::from_microseconds(int64_t{0xFFFFFFFF} * 1000), 0xFFFFFFFE},
        {duration::from_microseconds(int64_t{1} << 40), 1099511627},  // 2^40 / 1000 fits in 32 bits
        // 2^40 ms: its low 32 bits are 0, which would be no wait at all.
        {duration::from_milliseconds(int64_t{1} << 40), 0xFFFFFFFE},
        {duration::from_microseconds(max_us), 0xFFFFFFFE},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(to_wait_milliseconds(rows[i].span), rows[i].expected) << "row " << i;
    }
    // Also requires the conversion to be usable at compile time.
    static_assert(to_wait_milliseconds(duration::from_microseconds(1500)) == 1);
}

TEST(duration, makers_saturate_and_compare) {
    EXPECT_EQ(duration::from_seconds(2).microseconds, 2000000);
    EXPECT_EQ(duration::from_milliseconds(-3).microseconds, -3000);
    // Seconds are multiplied by 1,000,000, which would overflow here; the result stays at the
    // limit, and likewise at the lower limit below.
    EXPECT_EQ(duration::from_seconds(max_us).microseconds, max_us);
    EXPECT_EQ(duration::from_seconds(std::numeric_limits<int64_t>::min()).microseconds,
              std::numeric_limits<int64_t>::min());
    EXPECT_TRUE(duration::from_microseconds(0).is_none());
    // A negative span counts as no time left, just like zero.
    EXPECT_TRUE(duration::from_microseconds(-1).is_none());
    EXPECT_FALSE(duration::unlimited().is_none());
    EXPECT_EQ(duration::unlimited(), (duration{true, 42})) << "the count of an unlimited span means nothing";
    // An unlimited span is longer than any finite one, whatever its stored count says.
    EXPECT_EQ(shorter(duration::unlimited(), duration::from_seconds(30)), duration::from_seconds(30));
    EXPECT_EQ(shorter(duration::from_seconds(10), duration::from_seconds(30)), duration::from_seconds(10));
    EXPECT_EQ(shorter(duration::unlimited(), duration::unlimited()), duration::unlimited());
}

TEST(duration, remaining_time_counts_down_to_zero_never_below) {
    // Any start will do, since only the difference to the current time counts. The elapsed times
    // are in nanoseconds, the spans in microseconds.
    const int64_t start = 1000000000;
    const struct {
        duration span;
        int64_t elapsed_ns;
        duration expected;
    } rows[] = {
        {duration::unlimited(), 5000000000, duration::unlimited()},
        {duration::from_microseconds(1000), 2000000, duration::from_microseconds(0)},  // 1 ms after 2 ms
        {duration::from_microseconds(1000), 1000000, duration::from_microseconds(0)},
        {duration::from_microseconds(1000), 400000, duration::from_microseconds(600)},
        {duration::from_microseconds(1000), 400999, duration::from_microseconds(599)},  // truncated
        {duration::from_microseconds(-5), 0, duration::from_microseconds(0)},
        {duration::from_microseconds(max_us), 1000, duration::from_microseconds(max_us)},  // beyond the clock
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        // The remainder is truncated, not the elapsed time: 1,000,000 - 400,999 leaves 599,001 ns,
        // which gives 599. The largest span does not fit in nanoseconds and comes back unchanged.
        EXPECT_EQ(remaining_time_at(rows[i].span, start, start + rows[i].elapsed_ns), rows[i].expected) << "row " << i;
    }
}

TEST(duration, remaining_time_of_the_steady_clock) {
    const int64_t start = steady_now_ns();
    const duration left = remaining_time(duration::from_seconds(60), start);
    EXPECT_FALSE(left.infinite);
    // The lower bound leaves a slow machine 10 s between the two clock readings.
    EXPECT_GT(left.microseconds, 50000000);
    EXPECT_LE(left.microseconds, 60000000);
    // The start is moved back by 1 ms, far beyond the span of 1 microsecond, so nothing is left.
    EXPECT_EQ(remaining_time(duration::from_microseconds(1), start - 1000000), duration::from_microseconds(0));
}

} // namespace
} // namespace zel::tasklib
