// Raise statistics: periods by count and by time, the report text.
#include "framework/event_routing/event_routing_impl.h"
#include "framework/event_routing/event_statistics.h"
#include "framework/tasks/tests/log_capture.h"

#include <gtest/gtest.h>

namespace zel::event_routing::impl {
namespace {

// Times are counted in units of 100 nanoseconds, ten million to the second.
constexpr int64_t second = 10'000'000;

TEST(EventStatistics, MinutesAreTruncatedTenths) {
    const statistics_period period{0, statistics_period_units, {}, 0};
    // The period starts at 0, so now is also its length. 125 seconds are 2.08 minutes, cut to 2.0
    // and written as "2". 130 seconds are 2.17 minutes, cut to 2.1 where rounding would give 2.2.
    const std::pair<int64_t, const char*> cases[] = {
        {125 * second, "(in last 2 minutes)"},
        {130 * second, "(in last 2.1 minutes)"},
        {0, "(in last 0 minutes)"},
        {3600 * second, "(in last 60 minutes)"},
    };
    for (const auto& [now, text] : cases) {
        EXPECT_NE(statistics_report(period, now).find(text), std::string::npos) << text;
    }
}

TEST(EventStatistics, ReportListsTheTopFivePaths) {
    statistics_period period{0, statistics_period_units, {}, 0};
    // The counts add up to 22. Four paths tie at 3 and are listed by name after "b", which leaves
    // no room for "g" with 2 and "a" with 1.
    const std::pair<const char*, int32_t> counts[] = {{"a", 1}, {"b", 7}, {"c", 3}, {"d", 3}, {"e", 3}, {"f", 3}, {"g", 2}};
    for (const auto& [path, count] : counts) {
        period.counts[path] = count;
        period.total += count;
    }
    EXPECT_EQ(statistics_report(period, 130 * second),
              "Event routing statistic (in last 2.1 minutes):\n"
              "\tTotal event count: 22\n"
              "\tPath count: 7\n"
              "\tTop 5 paths:\n"
              "\t\t     7  b\n"
              "\t\t     3  c\n"
              "\t\t     3  d\n"
              "\t\t     3  e\n"
              "\t\t     3  f");
    // With fewer than five paths the heading gives their actual number.
    const statistics_period two{0, 0, {{"x", 1}, {"y", 2}}, 3};
    EXPECT_NE(statistics_report(two, 0).find("\tTop 2 paths:\n\t\t     2  y\n\t\t     1  x"), std::string::npos);
}

TEST(EventStatistics, PeriodEndsAtTheThousandthRaiseOrAfterAnHour) {
    event_statistics statistics(0);
    for (int i = 1; i < 1000; ++i) {
        ASSERT_FALSE(statistics.count("p", i)) << i;
    }
    // The raise that closes a period still belongs to it, so the total is 1000 and "q" is
    // included. The next period starts empty at that raise's time.
    const auto closed = statistics.count("q", 1000);
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->total, 1000);
    EXPECT_EQ(closed->counts.at("q"), 1);
    EXPECT_EQ(statistics.current().total, 0);
    EXPECT_EQ(statistics.current().start, 1000);

    // A raise exactly one period length after the start does not close the period; one unit later
    // does.
    EXPECT_FALSE(statistics.count("p", 1000 + statistics_period_units));
    const auto by_time = statistics.count("p", 1001 + statistics_period_units);
    ASSERT_TRUE(by_time);
    EXPECT_EQ(by_time->total, 2);
}

TEST(EventStatistics, ThousandRealRaisesWriteOneReport) {
    // Declared outside the block so that it outlives the routing object and catches the report
    // written on destruction.
    test_support::log_capture log;
    {
        const auto routing = std::make_shared<EventRoutingImpl>();
        for (int i = 0; i < 1000; ++i) {
            routing->RaiseEvent("stat.path", nullptr, {}, nullptr);
        }
        const std::string text = log.text();
        EXPECT_NE(text.find("Total event count: 1000"), std::string::npos) << text;
        EXPECT_NE(text.find("  stat.path"), std::string::npos);
    }
    // The running period is reported when the routing object goes, even when empty.
    EXPECT_NE(log.text().find("Total event count: 0"), std::string::npos);
}

} // namespace
} // namespace zel::event_routing::impl
