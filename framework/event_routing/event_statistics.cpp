// event_statistics.cpp: raise counts and their report (see event_statistics.h).
#include "framework/event_routing/event_statistics.h"

#include "framework/core/log/log_client.h"

#include <algorithm>
#include <iomanip>
#include <sstream>
#include <utility>
#include <vector>

namespace zel::event_routing::impl {

namespace {

// The end value itself still belongs to the period, since count compares with now <= end.
statistics_period new_period(int64_t now) {
    statistics_period period;
    period.start = now;
    period.end = now + statistics_period_units;
    return period;
}

// The k most raised paths, most first; among equal counts the paths first in name order win
// and are listed in name order.
std::vector<std::pair<std::string, int32_t>> top_paths(const std::map<std::string, int32_t>& counts, size_t k) {
    std::vector<std::pair<std::string, int32_t>> chosen;
    for (const auto& [path, count] : counts) {
        if (chosen.size() < k) {
            chosen.emplace_back(path, count);
            continue;
        }
        // chosen is full here, but min_element needs it to be non-empty, so k must be at least 1
        // when there are paths. statistics_report keeps to that: its k is 0 only for an empty map,
        // and then the loop does not run.
        const auto lowest = std::min_element(chosen.begin(), chosen.end(),
                                             [](const auto& a, const auto& b) { return a.second < b.second; });
        if (count > lowest->second) {
            *lowest = {path, count};
        }
    }
    std::sort(chosen.begin(), chosen.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    return chosen;
}

} // namespace

event_statistics::event_statistics(int64_t now) : period_(new_period(now)) {}

// The end of a period is checked on a raise and no timer runs, so after a quiet spell a period can
// cover more than 60 minutes. For example, the 1,000th raise brings total to 1000 and returns that
// period, while an empty one starting at now takes its place.
std::optional<statistics_period> event_statistics::count(const std::string& path, int64_t now) {
    const sync::critical_section_lock guard(lock_);
    ++period_.counts[path];
    ++period_.total;
    if (period_.total < statistics_period_raises && now <= period_.end) {
        return std::nullopt;
    }
    return std::exchange(period_, new_period(now));
}

// Returns a copy made under the lock; the running period goes on unchanged.
statistics_period event_statistics::current() {
    const sync::critical_section_lock guard(lock_);
    return period_;
}

std::string statistics_report(const statistics_period& period, int64_t now) {
    // Units of 100 ns become whole seconds, then tenths of a minute: 90 seconds are 900,000,000
    // units, which gives 90, then 15, printed as 1.5.
    const int64_t tenths = (now - period.start) / 10'000'000 / 6;
    const size_t k = std::min<size_t>(period.counts.size(), 5);
    std::ostringstream text;
    text << "Event routing statistic (in last " << static_cast<double>(tenths) / 10 << " minutes):\n"
         << "\tTotal event count: " << period.total << "\n"
         << "\tPath count: " << period.counts.size() << "\n"
         << "\tTop " << k << " paths:";
    for (const auto& [path, count] : top_paths(period.counts, k)) {
        text << "\n\t\t" << std::setw(6) << count << "  " << path;
    }
    return text.str();
}

void write_statistics_report(const statistics_period& period, int64_t now) noexcept {
    static constexpr auto tag = log::make_tag("event_rout");
    try {
        log::make_log_line(log::level::info, tag) << statistics_report(period, now);
    } catch (const std::exception&) {
        // A report never fails the raise that wrote it.
    }
}

} // namespace zel::event_routing::impl
