// The exit of a process that leaves work behind: a stuck task on the global pool, a scheduled
// entry not yet due, a repetition whose run is stuck, a stuck task of the module task container
// on the low-priority pool, a wait-object task of that container and one that nobody ends. The
// child returns from main; every join at exit has a budget (shortened here), reports what did
// not end as an anomaly and lets the exit go on. A task that ignored its cancellation is let go
// late in the exit, after its pool, the tasks module and the log module are gone, and ends its
// run and its thread without a failure; the empty logger still serves there.
#include "exit_output.h"
#include "pool_test_support.h"

#include "framework/core/handles/handle.h"
#include "framework/core/lifetime/at_exit.h"
#include "framework/core/log/logging_base.h"
#include "framework/core/tests/child_process.h"
#include "framework/core/tests/temp_test_file.h"
#include "framework/core/tests/test_threads.h"
#include "framework/tasks/sync/create_event.h"
#include "framework/tasks/queues/module_task_container.h"
#include "framework/tasks/scheduler/repetitive_task.h"
#include "framework/tasks/pools/task_processor.h"
#include "framework/tasks/waits/task_with_wait_object.h"
#include "framework/tasks/module/tasks_module_impl.h"
#include "framework/tasks/cancellation/this_task.h"
#include "framework/tasks/threads/thread_registry.h"
#include "framework/tasks/threads/teardown_budget.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zel::tasklib {
namespace {

using test_support::test_event;

// Child side: prints once the exit has run every at-exit action above priority 1.
class exit_reached_the_end final : public lifetime::at_exit_action_node_base {
public:
    uint32_t priority() const override { return 1; }
    void action() override { test_support::write_output_line("exit reached the end"); }
};

// A body that no cancellation reaches: it reports that it began and waits on an event that is
// never set (and never freed, as the thread still waits on it while the process exits).
auto stuck_body(const test_event& began) {
    const test_event* never = new test_event;
    return [never, &began] {
        began.set();
        never->wait(INFINITE);
    };
}

// Child side, late in the exit (below every module and below the process objects the task
// library once destroyed at priority 200): logs through the empty logger, then lets the
// released task go on and waits for its worker thread to end.
class late_exit_action final : public lifetime::at_exit_action_node_base {
public:
    late_exit_action(std::shared_ptr<log::ILogger> logger, const test_event& release, DWORD worker)
        : logger_(std::move(logger)), release_(release), worker_(OpenThread(SYNCHRONIZE, FALSE, worker)) {}

    uint32_t priority() const override { return 150; }

    void action() override {
        logger_->make_line(log::level::error, log::make_tag("exit_test")) << "dropped";
        test_support::write_output_line("the empty logger served at exit");
        release_.set();
        const bool ended = WaitForSingleObject(worker_.get(), test_support::hang_bound_ms(5000)) == WAIT_OBJECT_0;
        test_support::write_output_line(ended ? "released worker ended" : "released worker did not end");
    }

private:
    std::shared_ptr<log::ILogger> logger_;
    const test_event& release_;
    win::unique_handle worker_;
};

auto reporting_body(const char* what) {
    return [what] {
        test_support::write_output_line(std::string(what) + (this_task::is_cancelled() ? " ran cancelled" : " ran"));
    };
}

TEST(process_exit_child, leave_work_behind) {
    if (!test_support::child_report_path()) {
        GTEST_SKIP() << "runs only as a child of process_exit.ends_within_its_budgets";
    }
    test_support::print_anomalies_at_exit();
    const duration budget = duration::from_milliseconds(300);
    detail::set_tasks_module_close_budget_for_test(budget);
    detail::set_worker_wait_budget_for_test(budget);
    detail::set_exit_join_budget_for_test(budget);
    detail::set_module_container_exit_budget_for_test(budget);
    lifetime::register_at_exit_action(new exit_reached_the_end);

    const std::shared_ptr<task_processor_ifc> pool = get_task_processor();
    const std::shared_ptr<task_scheduler_ifc> scheduler = get_task_scheduler();
    const std::shared_ptr<task_container_ifc> container = module_task_container_instance();

    const test_event pool_task_began;
    pool->submit(make_task("stuck on the pool", stuck_body(pool_task_began)), false);

    const unbiased_clock::time_point in_an_hour = time_point_add(unbiased_clock::now(), duration::from_seconds(3600));
    scheduler->schedule(make_task("scheduled entry", reporting_body("scheduled entry")), pool,
                        make_single_run_sch_params(in_an_hour), false);

    const test_event repetition_began;
    create_repetitive_task(nullptr, scheduler, "stuck repetition",
                           [body = stuck_body(repetition_began)] {
                               body();
                               return true;
                           },
                           pool, make_repetetive_sch_params(system_clock_now(), duration::from_milliseconds(20)));

    const test_event container_task_began;
    const auto container_task = make_task("stuck in the container", stuck_body(container_task_began));
    container_task->attach_and_submit(container->low_level_container());
    get_low_priority_task_processor()->submit(container_task, false);

    const HANDLE never_signalled = (new win::unique_handle(detail::create_event(true, false)))->get();
    detail::task_with_wait_object_base<void>::Register(container, pool, never_signalled, duration::unlimited(),
                                                       "wait in the container", reporting_body("wait task"));
    // Kept registered until the very end: nobody ends it.
    new std::shared_ptr<detail::task_with_wait_object_base<void>>(detail::task_with_wait_object_base<void>::Register(
        nullptr, pool, never_signalled, duration::unlimited(), "forgotten wait", reporting_body("forgotten wait")));

    // Ignores its cancellation until the late exit action lets it go (never freed: the action
    // runs after main).
    const auto released = std::make_shared<test_support::gate_state>();
    const test_event* release = &released->open;
    new std::shared_ptr<test_support::gate_state>(released);
    pool->submit(make_task("released late", test_support::gated(released)), false);

    ASSERT_TRUE(pool_task_began.wait(5000));
    ASSERT_TRUE(repetition_began.wait(5000));
    ASSERT_TRUE(container_task_began.wait(5000));
    ASSERT_TRUE(released->entered.wait(5000));
    lifetime::register_at_exit_action(
        new late_exit_action(log::logging_base::empty_logger::instance(), *release, released->thread.load()));
}

// Each expected line, in the order the exit produces them.
const std::vector<std::string> expected_exit_lines = {
    "wait task ran cancelled",  // the container's close (301001) cancels what it holds
    "anomaly: Tasks of the module task container did not end at exit.",
    "scheduled entry ran cancelled",  // the tasks module (201004) stops its scheduler first
    "anomaly: task_processor (global_task_proc): threads did not end in time.",
    "anomaly: task_processor (low_priority_task_proc): threads did not end in time.",
    "anomaly: Framework threads did not end at exit.",  // the join-all (201002)
    "the empty logger served at exit",  // priority 150
    "released worker ended",
    "anomaly: A few RegisterWaitForSingleObject handles unregistered",  // priority 10
    "exit reached the end",
};

TEST(process_exit, ends_within_its_budgets) {
    const std::string output =
        test_support::run_exiting_child(L"process_exit_child.leave_work_behind", L"tasks_process_exit.txt");
    size_t previous = 0;
    for (const std::string& line : expected_exit_lines) {
        const size_t found = output.find(line + "\n");
        ASSERT_NE(found, std::string::npos) << line << "\n" << output;
        EXPECT_GE(found, previous) << line << "\n" << output;
        previous = found;
    }
    EXPECT_EQ(output.find("forgotten wait ran"), std::string::npos) << output;
    EXPECT_EQ(output.find("Unhandled exception in thread"), std::string::npos) << output;
}

} // namespace
} // namespace zel::tasklib
