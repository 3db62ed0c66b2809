// The unbiased clock: its sources and the saturating time arithmetic.
#include "framework/tasks/time/unbiased_clock.h"

#include <gtest/gtest.h>

#include <limits>

namespace zel::tasklib {
namespace {

// Checks that time point sums saturate instead of wrapping, that now() agrees with the system call
// it reads, that a missing or failing call leads to the steady clock, and that a test can put its
// own source in place. Clock readings are checked by bracketing: one read before, one after, and
// the value must lie between them. The source is shared by the whole process, so the last test
// puts the previous one back.
constexpr int64_t lowest = std::numeric_limits<int64_t>::min();
constexpr unbiased_clock::time_point never = unbiased_clock::never;

BOOL WINAPI failing_query(PULONGLONG) {
    return FALSE;
}

// Spans are in microseconds and time points in ticks of 100 ns, so 1000 plus 5 us is 1000 + 50 =
// 1050. A time of never absorbs any span in the table, negative ones too.
TEST(unbiased_clock, time_point_add_saturates_at_never) {
    const struct {
        unbiased_clock::time_point time;
        duration span;
        unbiased_clock::time_point expected;
    } rows[] = {
        {1000, duration::from_microseconds(5), 1050},
        {1000, duration::from_microseconds(-5), 950},
        {1000, duration::unlimited(), never},
        {never, duration::from_microseconds(1), never},
        {never, duration::from_microseconds(-1000), never},
        {never - 5, duration::from_microseconds(1), never},
        {0, duration::from_microseconds(std::numeric_limits<int64_t>::max()), never},
        {5, duration::from_microseconds(lowest), lowest},
        {lowest + 5, duration::from_microseconds(-1), lowest},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(time_point_add(rows[i].time, rows[i].span), rows[i].expected) << "row " << i;
    }
}

TEST(unbiased_clock, time_point_add_minutes) {
    EXPECT_EQ(time_point_add_minutes(0, 1), 600000000);
    EXPECT_EQ(time_point_add_minutes(600000000, -1), 0);
    // 2147483647 minutes make about 1.29e18 ticks, which still fits 64 bits, so the exact product
    // is expected and not never.
    EXPECT_EQ(time_point_add_minutes(0, std::numeric_limits<int32_t>::max()),
              int64_t{std::numeric_limits<int32_t>::max()} * 600000000) << "the product is formed in 64 bits";
    EXPECT_EQ(time_point_add_minutes(never - 1, 1), never);
    EXPECT_EQ(time_point_add_minutes(never, -1), never);
}

TEST(unbiased_clock, reads_query_unbiased_interrupt_time) {
    using query_fn = BOOL(WINAPI*)(PULONGLONG);
    const auto query = reinterpret_cast<query_fn>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"),
                                                                 "QueryUnbiasedInterruptTime"));
    ASSERT_NE(query, nullptr) << "present under Wine";
    ULONGLONG before = 0, after = 0;
    ASSERT_TRUE(query(&before));
    const unbiased_clock::time_point now = unbiased_clock::now();
    ASSERT_TRUE(query(&after));
    EXPECT_GE(now, static_cast<int64_t>(before));
    EXPECT_LE(now, static_cast<int64_t>(after));
}

TEST(unbiased_clock, falls_back_to_the_steady_clock) {
    for (const detail::query_unbiased_fn query : {detail::query_unbiased_fn{nullptr}, &failing_query}) {
        const int64_t before = steady_now_ns() / 100;
        const int64_t now = detail::clock_now_from(query);
        // Both bounds are cut from nanoseconds to 100 ns ticks, the unit of the value between
        // them.
        const int64_t after = steady_now_ns() / 100;
        EXPECT_GE(now, before);
        EXPECT_LE(now, after);
    }
}

TEST(unbiased_clock, test_source_replaces_the_clock) {
    const auto fixed = []() -> int64_t { return 123456789; };
    // The unary plus turns the lambda into a plain function pointer, which the later comparison
    // with the returned source needs.
    const detail::clock_source previous = detail::set_clock_source_for_test(+fixed);
    EXPECT_EQ(unbiased_clock::now(), 123456789);
    EXPECT_EQ(detail::set_clock_source_for_test(previous), +fixed);
    EXPECT_NE(unbiased_clock::now(), 123456789);
}

} // namespace
} // namespace zel::tasklib
