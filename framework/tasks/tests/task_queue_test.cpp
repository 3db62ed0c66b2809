// Task queues: order of execution on the runner's thread, the runner limit and the answer of
// add, a failure escaping a run, a task cancelled while queued, and the end of queued tasks when
// the queue is destroyed.
#include "log_capture.h"
#include "pool_test_support.h"
#include "task_test_support.h"
#include "task_hang_bound.h"

#include "framework/tasks/queues/low_level_task_container.h"
#include "framework/tasks/queues/task_queue.h"
#include "framework/tasks/task/task_with_proc.h"
#include "framework/tasks/cancellation/this_task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace zel::tasklib {
namespace {

using test_support::background_call;
using test_support::gate_state;
using test_support::gated;

// The queues under test have no threads of their own: the test thread or a background_call acts as
// the runner and passes this processor in. Order and thread can thus be checked without the pool's
// workers taking part.
class task_queue_test : public ::testing::Test {
protected:
    void TearDown() override {
        // Runs even when an assertion broke off the test body, so a processor that cannot stop is
        // reported for each test.
        EXPECT_TRUE(processor_->stop_and_wait(test_support::hang_bound(duration::from_seconds(5))));
    }

    // run_all_stored_tasks only runs tasks on the calling thread through the processor.
    std::shared_ptr<task_processor> processor_ = test_support::make_quick_processor("queue_runner");
};

TEST_F(task_queue_test, runs_the_tasks_in_the_order_added_on_the_calling_thread) {
    const auto queue = std::make_shared<task_queue>(1);
    EXPECT_NO_THROW(mi::check_exported_versions<task_queue_ifc>(*queue));
    std::mutex lock;
    std::vector<int> order;
    std::vector<DWORD> threads;
    std::vector<std::shared_ptr<task_ifc>> tasks;
    for (int i = 0; i < 6; ++i) {
        // i is captured by value because the body runs after the loop, when the loop variable no
        // longer exists; the other locals outlive the run and are taken by reference.
        tasks.push_back(make_task("step", [&, i] {
            const std::lock_guard guard(lock);
            order.push_back(i);
            threads.push_back(GetCurrentThreadId());
        }));
        EXPECT_TRUE(queue->add(tasks.back())) << "no runner is active";
        // The owner value is the low 32 bits of the queue's address. In a 64-bit process an
        // address of 0x123456780 would give 0x23456780.
        EXPECT_EQ(tasks.back()->owner_value(), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(queue.get())));
    }
    // Returns once the queue is empty, with the bodies run inside the call, so the results are
    // checked without a wait.
    queue->run_all_stored_tasks(*processor_);

    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(threads, std::vector<DWORD>(6, GetCurrentThreadId()));
    for (const auto& task : tasks) {
        EXPECT_TRUE(task->ended_state()->is_ended());
    }
    EXPECT_EQ(queue->queued_count(), 0u);
    EXPECT_TRUE(queue->add(make_task("later", [] {}))) << "the runner has left: a new one is needed";
}

// One runner is held inside a task; then a task is added and the test thread offers itself as
// a second runner.
TEST_F(task_queue_test, the_runner_limit_decides_the_answer_of_add_and_who_runs) {
    struct row {
        uint32_t max_runners;
        // What add returns: true asks the caller to provide a runner, false means that the active
        // ones suffice.
        bool add_answer;
        bool second_runner_runs_it;
    };
    // With a limit of 1 the held runner uses up the limit: add answers false, the test thread is
    // turned away and 1 task stays queued. With a limit of 2 the test thread is admitted, runs the
    // task and leaves 0.
    const row rows[] = {
        {1, false, false},
        {2, true, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.max_runners);
        const auto queue = std::make_shared<task_queue>(r.max_runners);
        const auto gate = std::make_shared<gate_state>();
        ASSERT_TRUE(queue->add(make_task("held", gated(gate))));
        background_call first_runner([&] { queue->run_all_stored_tasks(*processor_); });
        // Before this point the first runner might not have started, and the test thread could
        // take its place or the held task.
        ASSERT_TRUE(gate->entered.wait(5000));

        std::atomic<DWORD> ran_on{0};
        const auto next = make_task("next", [&] { ran_on = GetCurrentThreadId(); });
        EXPECT_EQ(queue->add(next), r.add_answer);
        // With a limit of 1 this has to return at once instead of waiting for its turn, because
        // the gate is opened only further down on this same thread.
        queue->run_all_stored_tasks(*processor_);
        // ran_on is still 0 if nothing has run the task yet, and 0 is never the id of a running
        // thread.
        EXPECT_EQ(ran_on.load() == GetCurrentThreadId(), r.second_runner_runs_it);
        EXPECT_EQ(queue->queued_count(), r.second_runner_runs_it ? 0u : 1u);

        gate->open.set();
        ASSERT_TRUE(first_runner.finished_within(5000));
        // With a limit of 1 it is the first runner that takes this task, after its held one.
        EXPECT_TRUE(next->wait_for_end(test_support::hang_bound(duration::from_seconds(5))));
        EXPECT_NE(ran_on.load(), 0u);
        EXPECT_EQ(queue->queued_count(), 0u);
    }
}

// A task that belongs to another owner cannot be run here: the failure leaves run_here, is
// logged, and the runner goes on with the next task.
TEST_F(task_queue_test, a_failure_escaping_a_run_is_logged_and_the_next_task_runs) {
    const test_support::log_capture log;
    const auto queue = std::make_shared<task_queue>(1);
    const auto other_owner = std::make_shared<test_support::test_owner>();
    const auto foreign = make_task("foreign", [] {});
    other_owner->submit(foreign, false);
    bool next_ran = false;
    // The foreign task goes in first, so the next one can run only if the runner's loop survives
    // the failure.
    queue->add(foreign);
    queue->add(make_task("next", [&] { next_ran = true; }));

    queue->run_all_stored_tasks(*processor_);

    EXPECT_TRUE(next_ran);
    // The refused run leaves the task as it was, still unended and with its other owner, which is
    // why it can be cancelled below.
    EXPECT_FALSE(foreign->ended_state()->is_ended());
    const std::string text = log.text();
    EXPECT_NE(text.find("zel::tasklib::task_queue::run_all_stored_tasks - unexpected exception."), std::string::npos)
        << text;
    EXPECT_NE(text.find("The task was already submitted."), std::string::npos) << text;
    EXPECT_NE(text.find("[warning]"), std::string::npos) << text;
    foreign->cancel();  // its owner lets it go and it runs here
    EXPECT_TRUE(foreign->ended_state()->is_ended());
}

TEST_F(task_queue_test, a_task_cancelled_while_queued_runs_once_on_the_canceller_and_is_skipped_later) {
    const auto queue = std::make_shared<task_queue>(1);
    test_support::body_record body;
    bool saw_cancel = false;
    const auto task = make_task("cancelled", [&] {
        body.note();
        saw_cancel = this_task::is_cancelled();
    });
    queue->add(task);
    EXPECT_FALSE(task->cancel());
    EXPECT_EQ(body.count.load(), 1);
    EXPECT_EQ(body.thread.load(), GetCurrentThreadId());
    EXPECT_TRUE(saw_cancel);
    // Unlike a task processor, the queue keeps the entry of a cancelled task. The runner removes
    // it later without running the body again.
    EXPECT_EQ(queue->queued_count(), 1u);

    queue->run_all_stored_tasks(*processor_);
    EXPECT_EQ(body.count.load(), 1);
    EXPECT_EQ(queue->queued_count(), 0u);
}

TEST_F(task_queue_test, destroying_the_queue_ends_its_queued_tasks_without_running_them) {
    auto queue = std::make_shared<task_queue>(1);
    test_support::body_record body;
    const auto first = make_task("first", [&] { body.note(); });
    const auto second = make_task("second", [&] { body.note(); });
    const auto container = std::make_shared<low_level_task_container>("delivery");
    // Attached to a container as well, so that ending the task has to reach the container's count
    // and its waiters too.
    first->attach_and_submit(container);
    const auto done = make_task("done", [] {});
    // Ends this task before it is queued, so the destructor also meets an entry whose task is
    // already over.
    done->run(true);
    queue->add(first);
    queue->add(second);
    // Queued twice on purpose: by the second entry the destructor has already ended the task.
    queue->add(second);
    queue->add(done);

    std::atomic<bool> waited{false};
    // The waiter's own bound is at least as generous as 10 s on a native machine, so finishing
    // soon after the reset points to the destruction and not to a timeout.
    background_call waiter([&] { waited = first->wait_for_end(test_support::hang_bound(duration::from_seconds(10))); });
    EXPECT_TRUE(waiter.still_running_after(200)) << "a queued task has not ended";

    // This is the only reference to the queue, so its destructor runs here and is done when reset
    // returns.
    queue.reset();

    ASSERT_TRUE(waiter.finished_within(2000));
    EXPECT_TRUE(waited.load());
    for (const std::shared_ptr<task_ifc>& task : std::initializer_list<std::shared_ptr<task_ifc>>{first, second}) {
        EXPECT_TRUE(task->ended_state()->is_ended());
        EXPECT_TRUE(task->is_cancelled());
    }
    // A cancel by a caller would have run the bodies on the cancelling thread; here the tasks
    // count as cancelled and ended although no body ran.
    EXPECT_EQ(body.count.load(), 0);
    EXPECT_FALSE(done->is_cancelled()) << "a task that has ended is left alone";
    EXPECT_TRUE(container->wait_all(test_support::hang_bound(duration::from_seconds(1))))
        << "the container's wait ends too";
    EXPECT_EQ(container->running_count(), 0u);
}

} // namespace
} // namespace zel::tasklib
