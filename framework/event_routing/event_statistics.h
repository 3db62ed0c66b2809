// event_statistics.h: how often each path was raised, reported to the log period by period.
//
// A period lasts 60 minutes of the unbiased clock or 1,000 raises, whichever ends first; the
// raise that ends it is counted in it. Its report is one info record (tag "event_rout"): the
// minutes it covered (tenths, truncated), the total, the number of paths and the five most
// raised paths. The clock is passed in, so the arithmetic is testable without waiting.
//
//   event_statistics statistics(zel::tasklib::unbiased_clock::now());
//   if (auto closed = statistics.count("a.b", zel::tasklib::unbiased_clock::now())) {
//       write_statistics_report(*closed, zel::tasklib::unbiased_clock::now());
//   }
#pragma once
#include "framework/core/lifetime/critical_section.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace zel::event_routing::impl {

inline constexpr int64_t statistics_period_units = 36'000'000'000;  // 60 minutes in 100 ns units
inline constexpr int32_t statistics_period_raises = 1000;

struct statistics_period {
    int64_t start = 0;
    int64_t end = 0;
    std::map<std::string, int32_t> counts;
    int32_t total = 0;
};

class event_statistics {
public:
    explicit event_statistics(int64_t now);

    // Counts one raise of the path text; the period it closed, when it closed one.
    std::optional<statistics_period> count(const std::string& path, int64_t now);
    statistics_period current();

private:
    threading::critical_section lock_;
    statistics_period period_;
};

// The report text of a period, written at `now`.
std::string statistics_report(const statistics_period& period, int64_t now);
void write_statistics_report(const statistics_period& period, int64_t now) noexcept;

} // namespace zel::event_routing::impl
