// Due-time arithmetic of the scheduling parameters: rearm, time until due, "never".
#include "framework/tasks/scheduler/scheduling_params.h"

#include <gtest/gtest.h>

#include <limits>

namespace zel::tasklib {
namespace {

// The tests drive the due-time helpers with fixed tick values, so the table results are exact, and
// then the parameter objects with the live clocks, so those results are checked as ranges. Clock
// values count 100 ns ticks while durations count microseconds, hence the factor of 10 between the
// two. The largest int64_t serves as a due time that does not arrive, and sums or differences that
// would overflow must stop at the limits of the type.
constexpr int64_t never = std::numeric_limits<int64_t>::max();
constexpr int64_t second = 10'000'000;  // in 100 ns ticks
constexpr int64_t now = 1'000'000 * second;

struct rearm_case {
    const char* what;
    int64_t due;
    duration period;
    int64_t expected;
};

// A due time moves on by one period if that is not before now, and otherwise restarts at now plus
// one period. Due 5 s ago with a 10 s period gives now + 5 s; due 35 s ago would give now - 25 s,
// so it becomes now + 10 s.
TEST(SchedulingParams, RearmTable) {
    const rearm_case cases[] = {
        {"due now: one period on", now, duration::from_seconds(10), now + 10 * second},
        {"due 5 s ago: still ahead after one period", now - 5 * second, duration::from_seconds(10), now + 5 * second},
        {"due exactly one period ago: now", now - 10 * second, duration::from_seconds(10), now},
        {"due 35 s ago: fallen behind, now + 10 s", now - 35 * second, duration::from_seconds(10), now + 10 * second},
        {"due long ago: no catch-up burst", 0, duration::from_seconds(1), now + second},
        {"period without limit: never", now, duration::unlimited(), never},
        {"never stays never", never, duration::from_seconds(10), never},
        {"sum past the end saturates", never - second, duration::from_seconds(10), never},
        {"huge finite period saturates", now, duration::from_microseconds(std::numeric_limits<int64_t>::max()), never},
    };
    for (const rearm_case& c : cases) {
        EXPECT_EQ(detail::rearmed_due_time(c.due, c.period, now), c.expected) << c.what;
    }
}

struct until_case {
    const char* what;
    int64_t from;
    int64_t to;
    int64_t expected_us;
};

// The difference is held within the int64_t range first and then divided by 10, dropping the
// remainder: 15 ticks give 1 microsecond. From the minimum to never the true difference does not
// fit, so it counts as the maximum, divided by 10.
TEST(SchedulingParams, TicksBetweenTable) {
    const until_case cases[] = {
        {"ahead", now, now + 15, 1},
        {"overdue is negative", now, now - 10 * second, -10'000'000},
        {"never is a huge finite span", now, never, (never - now) / 10},
        {"no overflow from the far past", std::numeric_limits<int64_t>::min(), never, never / 10},
        {"no overflow towards the far past", never, std::numeric_limits<int64_t>::min(),
         std::numeric_limits<int64_t>::min() / 10},
    };
    for (const until_case& c : cases) {
        const duration span = detail::ticks_between(c.from, c.to);
        EXPECT_FALSE(span.infinite) << c.what;
        EXPECT_EQ(span.microseconds, c.expected_us) << c.what;
    }
}

TEST(SchedulingParams, NeverDueWaitsTheLongestFiniteWaitWithoutWrapping) {
    const auto single = make_single_run_sch_params(unbiased_clock::never);
    const duration single_left = single->time_until_due();
    EXPECT_FALSE(single_left.infinite);
    EXPECT_EQ(to_wait_milliseconds(single_left), longest_finite_wait_ms);

    // An unlimited period makes the due time never only once rearm has run; until then the start
    // time given here counts.
    const auto repeating = make_repetetive_sch_params(system_clock_now(), duration::unlimited());
    EXPECT_TRUE(repeating->rearm(true));
    const duration repeating_left = repeating->time_until_due();
    EXPECT_FALSE(repeating_left.infinite);
    EXPECT_EQ(to_wait_milliseconds(repeating_left), longest_finite_wait_ms);
}

TEST(SchedulingParams, OperationsOfBothKinds) {
    const auto single = make_single_run_sch_params(time_point_add(unbiased_clock::now(), duration::from_seconds(60)));
    EXPECT_EQ(single->interface_version(), 1);
    EXPECT_FALSE(single->needs_periodic_wake());
    EXPECT_FALSE(single->rearm(true));
    EXPECT_FALSE(single->wake_after_run());
    const duration left = single->time_until_due();
    // The lower bound leaves one second for the test itself to run; the upper one is inclusive
    // because the clock may not have advanced between the two calls.
    EXPECT_GT(left.microseconds, 59'000'000);
    EXPECT_LE(left.microseconds, 60'000'000);

    const auto overdue = make_single_run_sch_params(time_point_add(unbiased_clock::now(), duration::from_seconds(-2)));
    EXPECT_LE(overdue->time_until_due().microseconds, -1'900'000);

    // Repeating parameters take a system clock time, single-run ones an unbiased clock time.
    const auto repeating = make_repetetive_sch_params(system_clock_now() - 35 * second, duration::from_seconds(10));
    EXPECT_FALSE(repeating->needs_periodic_wake());
    EXPECT_FALSE(repeating->wake_after_run());
    EXPECT_LT(repeating->time_until_due().microseconds, -34'000'000);
    // Three whole periods were missed, yet one rearm puts the next run about 10 s ahead.
    EXPECT_TRUE(repeating->rearm(true));
    const duration next = repeating->time_until_due();
    EXPECT_GT(next.microseconds, 9'000'000);
    EXPECT_LE(next.microseconds, 10'000'000);
}

} // namespace
} // namespace zel::tasklib
