// The time left of a timeout on the wall clock: the rule as a table (including a system clock
// set back or forward while a wait runs, which stretches or cuts the wait by design), and the
// clock itself.
#include "framework/tasks/time/wall_clock.h"

#include "framework/tasks/time/filetime.h"

#include <gtest/gtest.h>

#include <limits>

namespace zel::tasklib {
namespace {

// Checks how much of a timeout is left when start and current time are readings of the system
// clock. The table passes both times in, so clock changes can be played through without touching
// the machine's clock. The second test uses the real clock. Times are in ticks of 100 ns and
// durations in microseconds, ten ticks each.
constexpr int64_t second = 10000000;  // ticks
constexpr int64_t hour = 3600 * second;
constexpr int64_t start_ticks = 130000000000000000;  // a day in 2012

TEST(wall_clock, remaining_time_counts_to_the_deadline_on_the_wall_clock) {
    struct row {
        const char* what;
        duration timeout;
        int64_t now;
        duration expected;
    };
    // With 1 us the deadline is start + 10 ticks; at start + 9 one tick is left, and 1 / 10 gives
    // 0. With the clock an hour back, 5 s become 5 + 3600 = 3605 s. In the last row the deadline
    // stops at the largest 64-bit value, and what remains is counted from there.
    const row rows[] = {
        {"without limit stays so", duration::unlimited(), start_ticks + hour, duration::unlimited()},
        {"at the start, the whole timeout", duration::from_seconds(5), start_ticks, duration::from_seconds(5)},
        {"a second later", duration::from_seconds(5), start_ticks + second, duration::from_seconds(4)},
        {"part of a microsecond left is nothing", duration::from_microseconds(1), start_ticks + 9,
         duration::from_microseconds(0)},
        {"at the deadline", duration::from_seconds(5), start_ticks + 5 * second, duration::from_microseconds(0)},
        {"past the deadline", duration::from_seconds(5), start_ticks + hour, duration::from_microseconds(0)},
        {"zero timeout", duration::from_microseconds(0), start_ticks, duration::from_microseconds(0)},
        {"negative timeout", duration::from_microseconds(-7), start_ticks, duration::from_microseconds(0)},
        {"clock set back an hour: the wait grows by an hour", duration::from_seconds(5), start_ticks - hour,
         duration::from_seconds(3605)},
        {"clock set forward past the deadline: the wait ends", duration::from_seconds(30), start_ticks + hour,
         duration::from_microseconds(0)},
        {"a deadline beyond the clock's range", duration::from_microseconds(std::numeric_limits<int64_t>::max()),
         start_ticks, duration::from_microseconds((std::numeric_limits<int64_t>::max() - start_ticks) / 10)},
    };
    for (const row& r : rows) {
        EXPECT_EQ(remaining_time_at(r.timeout, wall_time{start_ticks}, wall_time{r.now}), r.expected) << r.what;
    }
}

TEST(wall_clock, reads_the_system_time) {
    FILETIME before{};
    GetSystemTimeAsFileTime(&before);
    const wall_time now = wall_clock_now();
    FILETIME after{};
    GetSystemTimeAsFileTime(&after);
    // Equality is allowed because the system time advances in steps, so all three readings may be
    // the same.
    EXPECT_GE(now.ticks, detail::to_int64(before));
    EXPECT_LE(now.ticks, detail::to_int64(after));

    // The clock is read again inside this call, with now as the start. The result cannot exceed 60
    // s unless the clock is set back, and the lower bound leaves a slow machine 10 s.
    const duration left = remaining_time(duration::from_seconds(60), now);
    EXPECT_FALSE(left.infinite);
    EXPECT_LE(left.microseconds, 60000000);
    EXPECT_GT(left.microseconds, 50000000);
}

} // namespace
} // namespace zel::tasklib
