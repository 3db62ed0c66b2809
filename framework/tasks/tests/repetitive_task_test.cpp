// Repetitive tasks: the task that stands for a whole repetition ends with the repetition's
// outcome (false after "stop", the failure that ended it, canceled_exception after a cancel),
// and its cancel does not run it on the cancelling thread. A run that its processor refuses,
// cancels in its queue or cancels while it runs ends the repetition cancelled, and calls the
// function only when it really began; no run begins once cancel has returned.
#include "pool_test_support.h"
#include "task_hang_bound.h"

#include "framework/core/tests/test_threads.h"

#include "framework/tasks/cancellation/canceled_exception.h"
#include "framework/tasks/cancellation/this_task.h"
#include "framework/tasks/scheduler/repetitive_task.h"
#include "framework/tasks/queues/task_container.h"
#include "framework/tasks/scheduler/task_scheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>

namespace zel::tasklib {
namespace {

// Every wait for a task, a worker or a processor: 5 s on a native machine, scaled; only a hang
// takes longer.
const duration hang_limit = test_support::hang_bound(duration::from_seconds(5));

class RepetitiveTask : public ::testing::Test {
protected:
    ~RepetitiveTask() override {
        scheduler_->stop_cancel_join();
        detail::stop_processor(*processor_, hang_limit);
    }

    template <class Lambda>
    std::shared_ptr<detail::repetitive_task_impl> repeat(Lambda lambda, int64_t first_due,
                                                         duration period = duration::from_milliseconds(20)) {
        return create_repetitive_task(container_, scheduler_, "repetition", std::move(lambda), processor_,
                                      make_repetetive_sch_params(first_due, period));
    }

    std::shared_ptr<task_scheduler> scheduler_ = make_task_scheduler();
    std::shared_ptr<task_processor> processor_ = test_support::make_quick_processor("repetitions");
    std::shared_ptr<task_container> container_ = task_container::create();
};

enum class ending { answers_false, throws };

struct ending_case {
    const char* what;
    ending how;
};

TEST_F(RepetitiveTask, EndsWithTheOutcomeOfItsRuns) {
    const ending_case cases[] = {
        {"third run answers false", ending::answers_false},
        {"third run throws", ending::throws},
    };
    for (const ending_case& c : cases) {
        auto runs = std::make_shared<std::atomic<int>>(0);
        const auto task = repeat(
            [runs, how = c.how] {
                if (++*runs < 3) {
                    return true;
                }
                if (how == ending::throws) {
                    throw std::runtime_error("run failed");
                }
                return false;
            },
            system_clock_now());
        ASSERT_TRUE(task->wait_for_end(hang_limit)) << c.what;
        EXPECT_EQ(runs->load(), 3) << c.what;
        if (c.how == ending::answers_false) {
            ASSERT_TRUE(task->has_value()) << c.what;
            EXPECT_FALSE(task->value()) << c.what;
            EXPECT_FALSE(task->failure()) << c.what;
        } else {
            EXPECT_FALSE(task->has_value()) << c.what;
            ASSERT_TRUE(task->failure()) << c.what;
            EXPECT_THROW(std::rethrow_exception(task->failure()), std::runtime_error) << c.what;
            task->set_caller_check_done();
        }
    }
    EXPECT_EQ(scheduler_->entry_count(), 0u);
    EXPECT_TRUE(task_container::close_and_wait(*container_, duration::from_microseconds(0)))
        << "ended tasks have left their container";
}

TEST_F(RepetitiveTask, ACancelledRepetitionFailsWithCanceledException) {
    auto runs = std::make_shared<std::atomic<int>>(0);
    const auto task = repeat(
        [runs] {
            ++*runs;
            return true;
        },
        system_clock_now() + 36'000'000'000LL);  // first due in an hour
    EXPECT_EQ(scheduler_->entry_count(), 1u);
    task->cancel();
    ASSERT_TRUE(task->wait_for_end(hang_limit));
    EXPECT_EQ(runs->load(), 0);
    EXPECT_FALSE(task->has_value());
    ASSERT_TRUE(task->failure());
    EXPECT_THROW(std::rethrow_exception(task->failure()), canceled_exception);
    EXPECT_EQ(scheduler_->entry_count(), 0u);
}

TEST_F(RepetitiveTask, ARepetitionCancelledDuringARunFailsWithCanceledException) {
    const auto running = std::make_shared<test_support::test_event>();
    const auto may_return = std::make_shared<test_support::test_event>();
    const auto task = repeat(
        [running, may_return] {
            running->set();
            may_return->wait(5000);  // ignores the cancellation and answers "repeat"
            return true;
        },
        system_clock_now());
    ASSERT_TRUE(running->wait(5000));
    task->cancel();
    may_return->set();
    ASSERT_TRUE(task->wait_for_end(hang_limit));
    EXPECT_FALSE(task->has_value());
    ASSERT_TRUE(task->failure());
    EXPECT_THROW(std::rethrow_exception(task->failure()), canceled_exception);
    EXPECT_EQ(scheduler_->entry_count(), 0u);
}

void expect_cancelled(const std::shared_ptr<detail::repetitive_task_impl>& task) {
    EXPECT_FALSE(task->has_value());
    ASSERT_TRUE(task->failure());
    EXPECT_THROW(std::rethrow_exception(task->failure()), canceled_exception);
}

TEST_F(RepetitiveTask, ARunRefusedByAStoppingProcessorEndsItWithoutCallingTheFunction) {
    processor_->set_stopping();  // refuses every submission from now on
    auto calls = std::make_shared<std::atomic<int>>(0);
    const auto task = repeat(
        [calls] {
            ++*calls;
            return true;
        },
        system_clock_now());
    ASSERT_TRUE(task->wait_for_end(hang_limit)) << "the refused run ended the repetition";
    EXPECT_EQ(calls->load(), 0);
    expect_cancelled(task);
    EXPECT_EQ(scheduler_->entry_count(), 0u);
}

TEST_F(RepetitiveTask, ARunCancelledInItsQueueEndsItWithoutCallingTheFunction) {
    thread_policy_values one_worker = test_support::quick_policy_values();
    one_worker.max_threads = 1;
    const auto single = test_support::make_quick_processor("one worker", one_worker);
    const auto blocker = std::make_shared<test_support::gate_state>();
    single->submit(make_task("blocker", test_support::gated(blocker)), false);
    ASSERT_TRUE(blocker->entered.wait(5000));

    auto calls = std::make_shared<std::atomic<int>>(0);
    const auto task = create_repetitive_task(
        container_, scheduler_, "queued repetition",
        [calls] {
            ++*calls;
            return true;
        },
        single, make_repetetive_sch_params(system_clock_now(), duration::from_milliseconds(20)));
    // The first run waits behind the blocker; the scheduler submits it on its own thread.
    const ULONGLONG give_up = GetTickCount64() + test_support::hang_bound_ms(5000);
    while (single->queued_task_count() == 0 && GetTickCount64() < give_up) {
        Sleep(1);
    }
    ASSERT_EQ(single->queued_task_count(), 1u);

    single->stop();  // cancels the queued run, which then runs here
    EXPECT_EQ(calls->load(), 0);
    ASSERT_TRUE(task->wait_for_end(hang_limit));
    expect_cancelled(task);
    EXPECT_EQ(scheduler_->entry_count(), 0u);

    blocker->open.set();
    EXPECT_TRUE(detail::stop_processor(*single, hang_limit));
    EXPECT_EQ(calls->load(), 0);
}

TEST_F(RepetitiveTask, ARunCancelledByItsProcessorEndsItEvenWhenTheRunAsksForMore) {
    const auto running = std::make_shared<test_support::test_event>();
    const auto may_return = std::make_shared<test_support::test_event>();
    auto calls = std::make_shared<std::atomic<int>>(0);
    const auto task = repeat(
        [running, may_return, calls] {
            ++*calls;
            running->set();
            may_return->wait(5000);  // ignores the cancellation and answers "repeat"
            return true;
        },
        system_clock_now());
    ASSERT_TRUE(running->wait(5000));
    processor_->stop();  // cancels its workers, the run's among them
    may_return->set();
    ASSERT_TRUE(task->wait_for_end(hang_limit)) << "the entry stopped firing";
    EXPECT_EQ(calls->load(), 1);
    expect_cancelled(task);
    EXPECT_EQ(scheduler_->entry_count(), 0u);
}

// The window between a worker taking a run and the run beginning is short, so the race is
// run many times: a call whose run was not cancelled must not follow a returned cancel.
TEST_F(RepetitiveTask, NoRunBeginsOnceCancelHasReturned) {
    for (int round = 0; round < 200; ++round) {
        const auto first_call = std::make_shared<test_support::test_event>();
        const auto cancel_returned = std::make_shared<std::atomic<bool>>(false);
        const auto late_calls = std::make_shared<std::atomic<int>>(0);
        const auto task = repeat(
            [first_call, cancel_returned, late_calls] {
                // A run that had begun when cancel was called is cancelled by that call.
                if (cancel_returned->load() && !this_task::is_cancelled()) {
                    ++*late_calls;
                }
                first_call->set();
                return true;
            },
            system_clock_now(), duration::from_milliseconds(1));
        ASSERT_TRUE(first_call->wait(5000)) << "round " << round;
        task->cancel();
        cancel_returned->store(true);
        ASSERT_TRUE(task->wait_for_end(hang_limit)) << "round " << round;
        ASSERT_EQ(late_calls->load(), 0) << "round " << round;
        task->set_caller_check_done();
    }
}

TEST_F(RepetitiveTask, ClosingItsContainerEndsTheRepetition) {
    const auto task = repeat([] { return true; }, system_clock_now() + 36'000'000'000LL);
    EXPECT_TRUE(task_container::close_and_wait(*container_, hang_limit));
    EXPECT_TRUE(task->is_ended());
    ASSERT_TRUE(task->failure());
    EXPECT_THROW(std::rethrow_exception(task->failure()), canceled_exception);
}

TEST(RepetitiveTaskAlone, ACancelDoesNotRunIt) {
    const auto task = detail::make_repetitive_task("not scheduled");
    EXPECT_FALSE(task->cancel());
    EXPECT_TRUE(task->is_cancelled());
    EXPECT_FALSE(task->is_ended()) << "only its scheduler entry completes it";
    EXPECT_FALSE(task->has_value());
    EXPECT_TRUE(task->result()->value()) << "a fresh result holder says true";
    EXPECT_FALSE(task->result()->failure());
}

} // namespace
} // namespace zel::tasklib
