// Back-pressure: above 16,384 queued tasks a submitter waits up to 1 s for room, goes on when
// the queue shrinks, queues its task anyway after the second, and leaves without queueing when
// its own task is cancelled during the wait. Also the queue's own event rule.
#include "pool_test_support.h"
#include "task_hang_bound.h"

#include "framework/tasks/cancellation/canceled_exception.h"
#include "framework/tasks/task/failure_log.h"
#include "framework/tasks/pools/processor_queue.h"
#include "framework/tasks/task/task_with_proc.h"

#include <gtest/gtest.h>

#include <atomic>

namespace zel::tasklib {
namespace {

using test_support::background_call;
using test_support::gate_state;
using test_support::gated;

constexpr size_t limit = detail::processor_queue::length_limit;

bool is_set(HANDLE event) {
    return WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
}

TEST(processor_queue, the_not_full_event_follows_the_16384_limit) {
    detail::processor_queue queue;
    EXPECT_TRUE(is_set(queue.not_full_event()));
    for (size_t i = 0; i < limit; ++i) {
        queue.push(nullptr, static_cast<int64_t>(i), false);
    }
    EXPECT_TRUE(is_set(queue.not_full_event())) << "16,384 entries still leave room";
    EXPECT_FALSE(queue.over_limit());
    const auto extra = make_task("extra", [] {});
    queue.push(extra, 7, true);
    EXPECT_TRUE(queue.over_limit());
    EXPECT_FALSE(is_set(queue.not_full_event()));
    EXPECT_EQ(queue.front().task, extra);
    EXPECT_EQ(queue.front().queued_at, 7);

    EXPECT_TRUE(queue.erase(extra));
    EXPECT_FALSE(queue.erase(extra));
    EXPECT_TRUE(is_set(queue.not_full_event()));
    queue.push(nullptr, 0, false);
    EXPECT_FALSE(is_set(queue.not_full_event()));
    EXPECT_EQ(queue.pop_front().queued_at, 0) << "first in, first out";
    EXPECT_TRUE(is_set(queue.not_full_event()));
    queue.push(nullptr, 0, false);
    EXPECT_EQ(queue.take_all().size(), limit + 1);
    EXPECT_TRUE(queue.empty());
    EXPECT_TRUE(is_set(queue.not_full_event()));
}

// A single-worker pool whose worker is held by a gate, with 16,385 entries queued behind it.
// The entries are one task queued again and again (the same owner may queue a task twice):
// the first entry taken runs it and the others are dropped, so the queue drains quickly.
class full_queue : public ::testing::Test {
protected:
    void SetUp() override {
        thread_policy_values values = test_support::quick_policy_values();
        values.max_threads = 1;
        processor_ = test_support::make_quick_processor("full_pool", values);
        processor_->submit(make_task("blocker", gated(blocker_)), false);
        ASSERT_TRUE(blocker_->entered.wait(5000));
        for (size_t i = 0; i <= limit; ++i) {
            processor_->submit(filler_, false);
        }
        ASSERT_EQ(processor_->queued_task_count(), limit + 1);
    }

    void TearDown() override {
        blocker_->open.set();
        EXPECT_TRUE(processor_->stop_and_wait(test_support::hang_bound(duration::from_seconds(10))));
    }

    std::shared_ptr<gate_state> blocker_ = std::make_shared<gate_state>();
    std::shared_ptr<task_ifc> filler_ = make_task("filler", [] {});
    std::shared_ptr<task_processor> processor_;
};

TEST_F(full_queue, a_submitter_waits_for_room_and_goes_on_when_the_queue_shrinks) {
    // Room comes when one queued entry leaves with its task's cancel (the worker stays held), some
    // 200 ms into the submitter's wait of 1 s. A submitter that room does not wake always waits the
    // whole second; on a loaded machine one that it wakes may also have run out first (it then
    // queues anyway): such an attempt shows nothing and is made again, room coming from the
    // cancel of the task the attempt before queued.
    std::shared_ptr<task_ifc> leaves = filler_;
    for (int attempt = 0; attempt < 5; ++attempt) {
        const auto task = make_task("patient", [] {});
        int64_t waited_ms = -1;
        {
            background_call submitter([&] {
                const int64_t start = steady_now_ns();
                processor_->submit(task, false);
                waited_ms = (steady_now_ns() - start) / 1000000;
            });
            EXPECT_TRUE(submitter.still_running_after(200));
            EXPECT_FALSE(leaves->cancel());
            ASSERT_TRUE(submitter.finished_within(5000));
        }
        EXPECT_EQ(processor_->queued_task_count(), limit + 1);
        EXPECT_EQ(task->owner(), processor_);
        if (waited_ms < 1000) {
            return;
        }
        leaves = task;
    }
    ADD_FAILURE() << "no submitter went on before its 1 s wait for room ran out";
}

TEST_F(full_queue, after_a_second_without_room_the_task_is_queued_anyway) {
    const auto task = make_task("insistent", [] {});
    const int64_t start = steady_now_ns();
    processor_->submit(task, false);
    const int64_t waited_ms = (steady_now_ns() - start) / 1000000;
    EXPECT_GE(waited_ms, 968);
    EXPECT_LT(waited_ms, test_support::hang_bound(std::chrono::seconds(5)).count()) << "the wait for room hangs";
    EXPECT_EQ(processor_->queued_task_count(), limit + 2);
    EXPECT_FALSE(task->is_cancelled());
}

TEST_F(full_queue, a_submitter_cancelled_during_the_wait_queues_nothing) {
    const auto other = test_support::make_quick_processor("submitting_pool");
    // The wait for room lasts 1 s. On a loaded machine it may run out before the cancel comes;
    // the task is then queued as after any wait, the attempt shows nothing and is made again.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const auto waiting = std::make_shared<gate_state>();
        const auto queued_body_ran = std::make_shared<std::atomic<bool>>(false);
        const auto never_queued = make_task("never queued", [queued_body_ran] { *queued_body_ran = true; });
        const auto submitter = make_task("submitter", [this, waiting, never_queued] {
            waiting->entered.set();
            processor_->submit(never_queued, false);
        });
        const size_t queued_before = processor_->queued_task_count();
        other->submit(submitter, false);
        ASSERT_TRUE(waiting->entered.wait(5000));
        if (submitter->wait_for_end(duration::from_milliseconds(200))) {
            continue;  // the wait for room ran out already
        }
        submitter->cancel();
        ASSERT_TRUE(submitter->wait_for_end(test_support::hang_bound(duration::from_seconds(5))));
        if (!submitter->failure()) {
            continue;  // the wait ran out just before the cancel
        }
        EXPECT_TRUE(detail::is_canceled(submitter->failure())) << "canceled_exception left submit";
        EXPECT_EQ(processor_->queued_task_count(), queued_before);
        EXPECT_EQ(never_queued->owner(), nullptr);
        EXPECT_FALSE(queued_body_ran->load());
        EXPECT_TRUE(other->stop_and_wait(test_support::hang_bound(duration::from_seconds(5))));
        return;
    }
    ADD_FAILURE() << "no attempt was cancelled within its 1 s wait for room";
    EXPECT_TRUE(other->stop_and_wait(test_support::hang_bound(duration::from_seconds(5))));
}

} // namespace
} // namespace zel::tasklib
