// The module task container: one process-wide container named "module_task_container", and its
// exit close, which waits for the container's tasks within a budget, reports a task that does
// not end as an anomaly, and lets the exit go on (checked in a child process).
#include "exit_output.h"
#include "task_test_support.h"

#include "framework/core/lifetime/at_exit.h"
#include "framework/core/tests/child_process.h"
#include "framework/core/tests/temp_test_file.h"
#include "framework/core/tests/test_threads.h"
#include "framework/tasks/queues/module_task_container.h"
#include "framework/tasks/task/task_with_proc.h"
#include "framework/tasks/cancellation/this_task.h"

#include <gtest/gtest.h>

#include <thread>

namespace zel::tasklib {
namespace {

TEST(module_task_container, is_one_named_container_for_the_process) {
    const std::shared_ptr<task_container> container = module_task_container_instance();
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(container, module_task_container_instance());
    EXPECT_EQ(container->name(), "module_task_container");
    EXPECT_EQ(container->low_level_container(), module_task_container_instance()->low_level_container());
    EXPECT_NO_THROW(mi::check_exported_versions<task_container_ifc>(*container));
    EXPECT_NO_THROW(mi::check_exported_versions<task_container_low_level_ifc>(*container->low_level_container()));
}

// Child side: prints at exit when the lifetime actions below the container's close run.
class exit_went_on final : public lifetime::at_exit_action_node_base {
public:
    uint32_t priority() const override { return module_task_container_close_priority - 1000; }
    void action() override { test_support::write_output_line("exit went on"); }
};

// Child side: a task of the module container that no cancellation reaches is still running
// when the process exits; a second one, never taken by anyone, is run by the exit close's cancel.
TEST(module_task_container_child, leave_a_stuck_task_behind) {
    if (!test_support::child_report_path()) {
        GTEST_SKIP() << "runs only as a child of module_task_container_exit.the_wait_has_a_budget";
    }
    test_support::print_anomalies_at_exit();
    detail::set_module_container_exit_budget_for_test(duration::from_milliseconds(300));
    lifetime::register_at_exit_action(new exit_went_on);
    const auto container = module_task_container_instance()->low_level_container();

    const test_support::test_event* never = new test_support::test_event;  // still waited on at exit
    const test_support::test_event running;
    const auto stuck = make_task("stuck at exit", [never, &running] {
        running.set();
        never->wait(INFINITE);
    });
    stuck->attach_and_submit(container);
    std::thread([stuck] { test_support::run_as_worker(stuck); }).detach();
    ASSERT_TRUE(running.wait(5000));

    const auto unsubmitted = make_task("cancelled at exit", [] {
        test_support::write_output_line(this_task::is_cancelled() ? "ran cancelled" : "ran");
    });
    unsubmitted->attach_and_submit(container);  // nobody takes it: the close's cancel runs it
}

TEST(module_task_container_exit, the_wait_has_a_budget_then_the_exit_goes_on) {
    const std::string output = test_support::run_exiting_child(
        L"module_task_container_child.leave_a_stuck_task_behind", L"tasks_module_container_exit.txt");
    const size_t anomaly = output.find("anomaly: Tasks of the module task container did not end at exit.\n");
    const size_t cancelled = output.find("ran cancelled\n");
    const size_t went_on = output.find("exit went on\n");
    ASSERT_NE(cancelled, std::string::npos) << output;
    ASSERT_NE(anomaly, std::string::npos) << output;
    ASSERT_NE(went_on, std::string::npos) << output;
    EXPECT_LT(cancelled, anomaly) << output;
    EXPECT_LT(anomaly, went_on) << output;
}

} // namespace
} // namespace zel::tasklib
