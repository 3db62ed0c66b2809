// adjustable_budget_test.cpp: a budget starts at its default, a test may replace it, and
// "unlimited" puts the default back rather than making the wait endless.
#include "framework/tasks/time/adjustable_budget.h"

#include <gtest/gtest.h>

namespace {

using zel::tasklib::adjustable_budget;
using zel::tasklib::duration;

TEST(adjustable_budget, starts_at_the_default) {
    const adjustable_budget budget(duration::from_seconds(30));
    EXPECT_EQ(budget.get(), duration::from_seconds(30));
}

TEST(adjustable_budget, set_for_test_returns_the_previous_budget) {
    adjustable_budget budget(duration::from_seconds(5));
    EXPECT_EQ(budget.set_for_test(duration::from_milliseconds(50)), duration::from_seconds(5));
    EXPECT_EQ(budget.get(), duration::from_milliseconds(50));
    EXPECT_EQ(budget.set_for_test(duration::from_microseconds(0)), duration::from_milliseconds(50));
    EXPECT_EQ(budget.get(), duration::from_microseconds(0));
}

TEST(adjustable_budget, unlimited_restores_the_default) {
    adjustable_budget budget(duration::from_seconds(30));
    budget.set_for_test(duration::from_milliseconds(1));
    EXPECT_EQ(budget.set_for_test(duration::unlimited()), duration::from_milliseconds(1));
    EXPECT_EQ(budget.get(), duration::from_seconds(30));
    EXPECT_FALSE(budget.get().infinite);
}

} // namespace
