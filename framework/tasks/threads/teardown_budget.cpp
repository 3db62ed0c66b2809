// teardown_budget.cpp: the wait budget of teardowns (see teardown_budget.h).
#include "framework/tasks/threads/teardown_budget.h"

#include "framework/tasks/time/adjustable_budget.h"


namespace zel::tasklib {

namespace {

constinit adjustable_budget wait_budget(duration::from_seconds(30));

} // namespace

duration teardown_budget() noexcept {
    return wait_budget.get();
}

namespace detail {

duration set_worker_wait_budget_for_test(duration budget) noexcept {
    return wait_budget.set_for_test(budget);
}

} // namespace detail

} // namespace zel::tasklib
