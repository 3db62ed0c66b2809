// teardown_budget.h: how long a teardown waits for the threads and tasks it leaves.
//
// Destroying a pool, stopping a scheduler, closing the tasks module's checker and destroying a
// task container each wait for threads or tasks that may still run. None waits without end: a
// task stuck in a call it cannot cancel (a pipe read, a network wait) must not keep a process
// alive after its window closed. Each of those waits gets this budget (30 s); what did not end
// within it is reported as an anomaly and left behind, and the teardown goes on.
//
//   if (!worker->join(zel::tasklib::teardown_budget())) zel::main::report_anomaly("...");
#pragma once
#include "framework/tasks/time/duration.h"

namespace zel::tasklib {

duration teardown_budget() noexcept;

namespace detail {

// Test seam: sets the budget (unlimited: back to 30 s); returns the previous one.
duration set_worker_wait_budget_for_test(duration budget) noexcept;

} // namespace detail

} // namespace zel::tasklib
