// teardown_budget.cpp: the wait budget of teardowns (see teardown_budget.h).
#include "framework/tasks/threads/teardown_budget.h"

#include <atomic>
#include <cstdint>

namespace zel::tasklib {

namespace {

constexpr int64_t default_budget_us = 30000000;

constinit std::atomic<int64_t> budget_us{default_budget_us};

} // namespace

duration teardown_budget() noexcept {
    return duration::from_microseconds(budget_us.load());
}

namespace detail {

duration set_worker_wait_budget_for_test(duration budget) noexcept {
    return duration::from_microseconds(budget_us.exchange(budget.infinite ? default_budget_us : budget.microseconds));
}

} // namespace detail

} // namespace zel::tasklib
