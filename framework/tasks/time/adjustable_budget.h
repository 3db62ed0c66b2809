// adjustable_budget.h: a time budget of the library that tests may shorten.
//
// Exit and teardown waits, the first-wait of a join and the wait for room in a full queue each
// have a fixed budget; tests replace it to reach the "budget spent" path without waiting for
// real. Safe from any thread, and constant-initialised, so it may be read during start-up and
// exit.
//
//   constinit zel::tasklib::adjustable_budget exit_budget(zel::tasklib::duration::from_seconds(30));
//   join_all(exit_budget.get());
//   const auto previous = exit_budget.set_for_test(zel::tasklib::duration::from_milliseconds(50));
#pragma once
#include "framework/tasks/time/duration.h"

#include <atomic>
#include <cstdint>

namespace zel::tasklib {

class adjustable_budget {
public:
    explicit constexpr adjustable_budget(duration default_budget) noexcept
        : default_us_(default_budget.microseconds), budget_us_(default_budget.microseconds) {}
    adjustable_budget(const adjustable_budget&) = delete;
    adjustable_budget& operator=(const adjustable_budget&) = delete;

    duration get() const noexcept { return duration::from_microseconds(budget_us_.load()); }

    // Sets the budget (unlimited: back to the default); returns the previous one.
    duration set_for_test(duration budget) noexcept {
        return duration::from_microseconds(budget_us_.exchange(budget.infinite ? default_us_ : budget.microseconds));
    }

private:
    const int64_t default_us_;
    std::atomic<int64_t> budget_us_;
};

} // namespace zel::tasklib
