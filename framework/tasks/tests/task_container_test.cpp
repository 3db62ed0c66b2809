// Task containers: close cancels running and not yet started tasks and wait_all sees them end;
// a task added to a closed container is cancelled at once; time-outs leave tasks listed; a
// task of the container waiting for it does not wait for itself; the zero-timeout table; the
// destructor's wait; the wait for a task whose ended state is replaced.
#include "pool_test_support.h"
#include "task_hang_bound.h"

#include "framework/core/tests/anomaly_recorder.h"

#include "framework/tasks/task/failure_log.h"
#include "framework/tasks/queues/task_container.h"
#include "framework/tasks/queues/task_end_wait.h"
#include "framework/tasks/task/task_ended_state.h"
#include "framework/tasks/task/task_with_proc.h"
#include "framework/tasks/cancellation/this_task.h"
#include "framework/tasks/threads/teardown_budget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

namespace zel::tasklib {
namespace {

using test_support::background_call;
using test_support::hang_bound;
using test_support::gate_state;
using test_support::gated;
using test_support::test_event;

// Reports that it began, then sleeps through this_task until a cancellation cuts the sleep short.
auto sleeps_until_cancelled(std::shared_ptr<gate_state> gate) {
    // The lambda holds its own reference to the gate, so the gate lives as long as the task body
    // does.
    return [gate] {
        gate->entered.set();
        // A cancelled sleep leaves the task with a cancellation failure; the bound only ends the
        // sleep when no cancellation comes.
        this_task::sleep_for(hang_bound(duration::from_seconds(10)));
    };
}

// The body keeps a plain pointer to its record, so the record must outlive the task's run. The
// fields are atomic because the body may run on a worker while the test thread reads them.
struct cancel_record {
    std::atomic<int> runs{0};
    std::atomic<DWORD> thread{0};
    std::atomic<bool> saw_cancel{false};

    auto body() {
        return [this] {
            ++runs;
            thread = GetCurrentThreadId();
            saw_cancel = this_task::is_cancelled();
        };
    }
};

class task_container_test : public ::testing::Test {
protected:
    // Runs before the fixture's members are destroyed, so the worker has stopped by the time the
    // container and the processor go away.
    void TearDown() override { EXPECT_TRUE(processor_->stop_and_wait(hang_bound(duration::from_seconds(5)))); }

    // Lists the task in the container only; handing it to the processor is a separate step, which
    // lets a test hold a task listed but not yet queued.
    template <class Task>
    void attach(const std::shared_ptr<Task>& task) {
        task->attach_and_submit(container_->low_level_container());
    }

    // Listing comes before queueing, so the container knows the task before a worker can run it.
    template <class Task>
    void start(const std::shared_ptr<Task>& task) {
        attach(task);
        processor_->submit(task, false);
    }

    // The cast is unchecked: it relies on the container handing out a low_level_task_container,
    // whose running_count the tests need.
    low_level_task_container& inner() {
        return static_cast<low_level_task_container&>(*container_->low_level_container());
    }

    // With a single worker, a task that blocks keeps whatever is queued behind it from starting.
    static thread_policy_values one_worker() {
        auto values = test_support::quick_policy_values();
        values.max_threads = 1;
        return values;
    }

    std::shared_ptr<task_processor> processor_ = test_support::make_quick_processor("container_pool", one_worker());
    std::shared_ptr<task_container> container_ = task_container::create();
};

TEST_F(task_container_test, close_cancels_the_running_and_the_waiting_tasks_and_wait_all_sees_them_end) {
    const auto gate = std::make_shared<gate_state>();
    const auto running = make_task("running", sleeps_until_cancelled(gate));
    cancel_record waiting_record;
    const auto waiting = make_task("waiting", waiting_record.body());
    // Listed first, so close cancels it before the one worker is free to take it.
    attach(waiting);
    attach(running);
    // Submitted first, this task takes the only worker, and the other one stays queued behind its
    // sleep.
    processor_->submit(running, false);
    processor_->submit(waiting, false);
    // Closing earlier could cancel the task before its body started, and then no sleep would be
    // cut short.
    ASSERT_TRUE(gate->entered.wait(5000));
    EXPECT_EQ(inner().running_count(), 2u);
    EXPECT_EQ(container_->name(), "");

    EXPECT_TRUE(task_container::close_and_wait(*container_, hang_bound(duration::from_seconds(5))));

    EXPECT_TRUE(running->is_ended());
    EXPECT_TRUE(detail::is_canceled(running->failure())) << "its sleep was cut short";
    EXPECT_TRUE(waiting->is_ended());
    // A cancelled task that had not started still runs its body, once, with the cancellation
    // visible to it; having been submitted to the processor as well adds no second run.
    EXPECT_EQ(waiting_record.runs.load(), 1);
    EXPECT_EQ(waiting_record.thread.load(), GetCurrentThreadId()) << "not yet started: it ran on the closer";
    EXPECT_TRUE(waiting_record.saw_cancel.load());
    EXPECT_EQ(inner().running_count(), 0u);
}

TEST_F(task_container_test, a_task_added_after_close_is_cancelled_at_once_and_never_listed) {
    container_->low_level_container()->close();
    cancel_record record;
    const auto late = make_task("late", record.body());
    // Attaching to the closed container already runs the task on this thread. The submission that
    // follows must not run it again, which the count of one checks.
    start(late);

    EXPECT_TRUE(late->is_cancelled());
    EXPECT_TRUE(late->is_ended());
    EXPECT_EQ(record.runs.load(), 1);
    EXPECT_EQ(record.thread.load(), GetCurrentThreadId());
    EXPECT_TRUE(record.saw_cancel.load());
    EXPECT_EQ(inner().running_count(), 0u);
    EXPECT_TRUE(container_->low_level_container()->wait_all(duration::from_microseconds(0)));
}

TEST_F(task_container_test, a_time_out_answers_false_and_leaves_the_task_listed) {
    const auto gate = std::make_shared<gate_state>();
    const auto stubborn = make_task("stubborn", gated(gate));  // its wait ignores cancellation
    start(stubborn);
    ASSERT_TRUE(gate->entered.wait(5000));

    // The gate is still shut, so the time-out is certain; the cancellation that close sent stays
    // in force all the same.
    EXPECT_FALSE(task_container::close_and_wait(*container_, duration::from_milliseconds(200)));
    EXPECT_TRUE(stubborn->is_cancelled());
    EXPECT_EQ(inner().running_count(), 1u);

    gate->open.set();
    // A wait that timed out can be repeated, and it succeeds once the task has ended and left the
    // list.
    EXPECT_TRUE(container_->low_level_container()->wait_all(hang_bound(duration::from_seconds(5))));
    EXPECT_EQ(inner().running_count(), 0u);
}

TEST_F(task_container_test, a_task_waiting_for_its_own_container_waits_only_for_the_others) {
    // The fixture's single worker would be held by the gated task, and the waiter could not begin
    // until the gate opened.
    const auto two_workers = test_support::make_quick_processor("two_workers");
    const auto other_gate = std::make_shared<gate_state>();
    const auto other = make_task("other", gated(other_gate));
    const test_event waiter_began;
    const auto waiter = make_task("waiter", [&] {
        waiter_began.set();
        // The result of wait_all becomes the task's value, which is read below.
        return container_->low_level_container()->wait_all(hang_bound(duration::from_seconds(5)));
    });
    // Both tasks are listed before either is submitted, so the waiter finds the other one
    // whichever starts first.
    other->attach_and_submit(container_->low_level_container());
    waiter->attach_and_submit(container_->low_level_container());
    two_workers->submit(other, false);
    two_workers->submit(waiter, false);
    ASSERT_TRUE(other_gate->entered.wait(5000));
    ASSERT_TRUE(waiter_began.wait(5000));

    EXPECT_FALSE(waiter->wait_for_end(duration::from_milliseconds(200))) << "it waits for the other task";
    other_gate->open.set();
    // This bound is shorter than the waiter's own 5 s, so a waiter that also waited for itself
    // would still be blocked when it expires.
    ASSERT_TRUE(waiter->wait_for_end(hang_bound(duration::from_seconds(4)))) << "it does not wait for itself";
    ASSERT_TRUE(waiter->has_value());
    EXPECT_TRUE(waiter->value());
    // TearDown stops only the fixture's processor, so this one is stopped here.
    EXPECT_TRUE(two_workers->stop_and_wait(hang_bound(duration::from_seconds(5))));
}

// wait_all with a zero timeout answers whether everything listed and pending has ended.
TEST(task_container, a_zero_timeout_answers_whether_everything_has_ended) {
    struct row {
        const char* what;
        std::function<void(low_level_task_container&, const std::shared_ptr<task_ifc>&)> arrange;
        bool expected;
    };
    const row rows[] = {
        {"nothing listed", [](low_level_task_container&, const std::shared_ptr<task_ifc>&) {}, true},
        {"a listed task that has not run",
         [](low_level_task_container& c, const std::shared_ptr<task_ifc>& t) { c.add(t); }, false},
        {"a listed task that has ended",
         [](low_level_task_container& c, const std::shared_ptr<task_ifc>& t) {
             c.add(t);
             // Runs the task on the test thread, so it has ended before wait_all is asked.
             t->run(true);
         },
         true},
        {"a task that left but has not ended",
         [](low_level_task_container& c, const std::shared_ptr<task_ifc>& t) {
             // Leaving the list is not the same as ending: wait_all keeps counting a removed task
             // as pending until it has ended.
             c.add(t);
             c.remove(t);
         },
         false},
        {"a task that left and then ended",
         [](low_level_task_container& c, const std::shared_ptr<task_ifc>& t) {
             c.add(t);
             c.remove(t);
             t->run(true);
         },
         true},
    };
    for (const row& r : rows) {
        // Each row gets a new container and task, so no pending task carries over to the next row.
        const auto container = std::make_shared<low_level_task_container>("zero");
        const std::shared_ptr<task_ifc> task = make_task("probe", [] {});
        r.arrange(*container, task);
        EXPECT_EQ(container->wait_all(duration::from_microseconds(0)), r.expected) << r.what;
        // The row that runs a listed task does not call remove itself, yet the count must be zero:
        // an ended task is off the list.
        if (r.expected) {
            EXPECT_EQ(container->running_count(), 0u) << r.what;
        }
    }
}

TEST_F(task_container_test, destroying_the_container_closes_it_and_waits_for_its_tasks) {
    const auto gate = std::make_shared<gate_state>();
    const auto stubborn = make_task("stubborn", gated(gate));
    start(stubborn);
    ASSERT_TRUE(gate->entered.wait(5000));

    // The reset blocks in the container's destructor, so it runs on another thread and this one
    // stays free to open the gate.
    background_call destroyer([this] { container_.reset(); });
    // The task ignores its cancellation: the destroyer cancels it, then waits until the gate opens.
    EXPECT_TRUE(test_support::holds_within(5000, [&] { return stubborn->is_cancelled(); }));
    // The cancellation has been seen by now, so these 200 ms fall into the destructor's wait and
    // not before its start.
    EXPECT_TRUE(destroyer.still_running_after(200)) << "it waits for its tasks";
    gate->open.set();
    EXPECT_TRUE(destroyer.finished_within(5000));
    EXPECT_TRUE(stubborn->is_ended());
}

TEST_F(task_container_test, destroying_the_container_gives_up_on_a_stuck_task_within_the_budget) {
    // The setter returns the budget it replaces, which is put back at the end so that later tests
    // do not run with 300 ms.
    const duration previous_budget = detail::set_worker_wait_budget_for_test(duration::from_milliseconds(300));
    const auto gate = std::make_shared<gate_state>();
    const auto stuck = make_task("ignores its cancellation", gated(gate));
    start(stuck);
    ASSERT_TRUE(gate->entered.wait(5000));

    // Must exist before the destructor starts, or the anomaly reported at the end of the budget
    // would be missed.
    const test_support::anomaly_recorder anomalies;
    {
        background_call destroyer([this] { container_.reset(); });
        // The task holds on until the gate opens: the destructor ends first, at its budget.
        EXPECT_TRUE(destroyer.finished_within(3000)) << "the destructor waited for the stuck task";
        EXPECT_FALSE(stuck->is_ended());
        // Opened while the destroyer is still in scope, so the task is released even if the
        // expectation on the destructor failed.
        gate->open.set();
    }
    EXPECT_TRUE(anomalies.contains("Tasks of a task container did not end in time."));
    // The task outlives its container and still ends normally once its gate is open.
    EXPECT_TRUE(stuck->wait_for_end(hang_bound(duration::from_seconds(5))));
    detail::set_worker_wait_budget_for_test(previous_budget);
}

TEST(task_end_wait, follows_a_replaced_ended_state) {
    const auto task = make_task("replaced", [] {});
    // The task is not run in this test, so its end comes only from the ended states marked by
    // hand.
    EXPECT_FALSE(wait_for_task_end(*task, duration::from_microseconds(0)));
    EXPECT_FALSE(wait_for_task_end(*task, duration::from_milliseconds(50)));

    const std::shared_ptr<ended_state_ifc> old_state = task->ended_state();
    const std::shared_ptr<ended_state_ifc> new_state = detail::make_task_ended_state();
    std::atomic<bool> ended{false};
    background_call waiter([&] { ended = wait_for_task_end(*task, hang_bound(duration::from_seconds(5))); });
    // The replacement must come before the old state is marked: in the reverse order the waiter
    // could rightly take the old state's end for the task's. Whether the waiter has begun by now
    // does not matter, as it has to end up on the new state either way.
    task->replace_ended_state(new_state);
    old_state->mark_ended();
    EXPECT_TRUE(waiter.still_running_after(200)) << "the old state's end is not the task's end";
    new_state->mark_ended();
    // Well below the waiter's 5 s bound, so finishing here means that it was woken and did not
    // time out.
    ASSERT_TRUE(waiter.finished_within(2000));
    EXPECT_TRUE(ended.load());
}

} // namespace
} // namespace zel::tasklib
