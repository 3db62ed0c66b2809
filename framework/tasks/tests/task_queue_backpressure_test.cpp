// Task queue back-pressure: above 1,024 queued tasks the not-full event is reset and a producer
// waits for room (5 s at most, set here through the seam), goes on as soon as a runner
// brings the queue back to 1,024, queues its task anyway when the wait runs out, and queues
// nothing when its own task is cancelled during the wait.
#include "pool_test_support.h"
#include "task_hang_bound.h"

#include "framework/tasks/task/failure_log.h"
#include "framework/tasks/queues/task_queue.h"
#include "framework/tasks/task/task_with_proc.h"

#include <gtest/gtest.h>


namespace zel::tasklib {
namespace {

using test_support::background_call;
using test_support::gate_state;
using test_support::gated;

constexpr size_t limit = task_queue::length_limit;

bool is_set(HANDLE event) {
    return WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
}

// The same filler task queued again and again: the runner runs it once and skips the rest.
void fill(task_queue& queue, const std::shared_ptr<task_ifc>& filler, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        queue.add(filler);
    }
}

int64_t elapsed_ms(int64_t start_ns) {
    return (steady_now_ns() - start_ns) / 1000000;
}

class scoped_full_wait {
public:
    explicit scoped_full_wait(duration wait) : previous_(detail::set_queue_full_wait_for_test(wait)) {}
    ~scoped_full_wait() { detail::set_queue_full_wait_for_test(previous_); }
    scoped_full_wait(const scoped_full_wait&) = delete;
    scoped_full_wait& operator=(const scoped_full_wait&) = delete;

private:
    duration previous_;
};

// A wait for room far longer than any bound the producers here are held to: a producer that
// returns within its bound went on because of room, not because its wait ran out.
duration wait_beyond_the_bounds() {
    return test_support::hang_bound(duration::from_seconds(60));
}

TEST(task_queue_backpressure, the_1024_limit_decides_the_event_and_the_wait_of_add) {
    struct row {
        size_t queued_before;
        bool producer_waits;
        bool event_set_after;
    };
    const row rows[] = {
        {0, false, true},
        {limit - 1, false, true},
        {limit, false, false},     // the 1,025th task resets the event
        {limit + 1, true, false},  // more than 1,024 queued: wait, then queue anyway
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.queued_before);
        task_queue queue(1);
        fill(queue, make_task("filler", [] {}), r.queued_before);
        EXPECT_EQ(is_set(queue.not_full_event()), r.queued_before <= limit);

        // One that must wait waits 300 ms; one that must not would wait beyond its bound.
        const scoped_full_wait wait(r.producer_waits ? duration::from_milliseconds(300) : wait_beyond_the_bounds());
        bool added = false;
        int64_t waited = -1;
        {
            background_call producer([&] {
                const int64_t start = steady_now_ns();
                added = queue.add(make_task("producer's", [] {}));
                waited = elapsed_ms(start);
            });
            ASSERT_TRUE(producer.finished_within(5000));
        }
        EXPECT_TRUE(added);
        if (r.producer_waits) {
            EXPECT_GE(waited, 300 - 32);
        }
        EXPECT_EQ(queue.queued_count(), r.queued_before + 1);
        EXPECT_EQ(is_set(queue.not_full_event()), r.event_set_after);
    }
}

// A runner held by a gate inside its first task, with 1,025 tasks queued behind it (the next
// one is again held by a gate). Producers wait for room beyond the bounds they are held to.
class task_queue_full : public ::testing::Test {
protected:
    void SetUp() override {
        queue_->add(make_task("first held", gated(first_)));
        runner_ = std::make_unique<background_call>([this] { queue_->run_all_stored_tasks(*processor_); });
        ASSERT_TRUE(first_->entered.wait(5000));
        queue_->add(make_task("second held", gated(second_)));
        fill(*queue_, filler_, limit);
        ASSERT_EQ(queue_->queued_count(), limit + 1);
        ASSERT_FALSE(is_set(queue_->not_full_event()));
    }

    void TearDown() override {
        first_->open.set();
        second_->open.set();
        EXPECT_TRUE(runner_->finished_within(5000));
        runner_.reset();
        EXPECT_TRUE(processor_->stop_and_wait(test_support::hang_bound(duration::from_seconds(5))));
    }

    const scoped_full_wait long_wait_{wait_beyond_the_bounds()};
    std::shared_ptr<task_processor> processor_ = test_support::make_quick_processor("queue_runner");
    std::shared_ptr<task_queue> queue_ = std::make_shared<task_queue>(1);
    std::shared_ptr<gate_state> first_ = std::make_shared<gate_state>();
    std::shared_ptr<gate_state> second_ = std::make_shared<gate_state>();
    std::shared_ptr<task_ifc> filler_ = make_task("filler", [] {});
    std::unique_ptr<background_call> runner_;
};

TEST_F(task_queue_full, taking_back_to_1024_sets_the_event_and_the_waiting_producer_goes_on) {
    const auto late = make_task("late", [] {});
    background_call producer([&] { queue_->add(late); });
    EXPECT_TRUE(producer.still_running_after(200)) << "1,025 queued: the producer waits";
    EXPECT_FALSE(is_set(queue_->not_full_event()));

    first_->open.set();
    ASSERT_TRUE(second_->entered.wait(5000));
    ASSERT_TRUE(producer.finished_within(2000)) << "1,024 left: room again";
    second_->open.set();
    EXPECT_TRUE(late->wait_for_end(test_support::hang_bound(duration::from_seconds(5))))
        << "the runner took the late task too";
}

TEST_F(task_queue_full, a_producer_cancelled_during_the_wait_queues_nothing) {
    const auto other = test_support::make_quick_processor("producing_pool");
    const auto waiting = std::make_shared<gate_state>();
    bool body_ran = false;
    const auto never_queued = make_task("never queued", [&] { body_ran = true; });
    const auto producer = make_task("producer", [&] {
        waiting->entered.set();
        queue_->add(never_queued);
    });
    other->submit(producer, false);
    ASSERT_TRUE(waiting->entered.wait(5000));
    EXPECT_FALSE(producer->wait_for_end(duration::from_milliseconds(200))) << "it waits for room";
    producer->cancel();
    ASSERT_TRUE(producer->wait_for_end(test_support::hang_bound(duration::from_seconds(5))));
    EXPECT_TRUE(detail::is_canceled(producer->failure())) << "canceled_exception left add";
    EXPECT_EQ(queue_->queued_count(), limit + 1);
    EXPECT_EQ(never_queued->owner_value(), 0u);
    EXPECT_FALSE(body_ran);
    EXPECT_TRUE(other->stop_and_wait(test_support::hang_bound(duration::from_seconds(5))));
}

} // namespace
} // namespace zel::tasklib
