// Stopping and joining task processors: stop cancels queued and running work, join waits for
// every worker but the caller, stop_and_wait and the close of a pool tell when a stuck worker
// outlives their budget, a processor's destructor leaves a stuck worker behind after its
// budget, and threads and handles return to their baseline once the pools are gone (the
// handle count itself follows handles opened and closed).
#include "pool_test_support.h"
#include "task_test_support.h"
#include "task_hang_bound.h"

#include "framework/core/tests/anomaly_recorder.h"
#include "framework/tasks/task/live_objects.h"
#include "framework/tasks/task/task_with_proc.h"
#include "framework/tasks/cancellation/this_task.h"
#include "framework/tasks/threads/teardown_budget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace zel::tasklib {
namespace {

using test_support::background_call;
using test_support::body_record;
using test_support::gate_state;
using test_support::gated;
using test_support::make_quick_processor;
using test_support::test_event;

// Every wait for a task, a worker or a processor: 5 s on a native machine, scaled; only a hang
// takes longer.
const duration hang_limit = test_support::hang_bound(duration::from_seconds(5));

// A body that sleeps until its task or worker is cancelled.
auto cancellable_sleep(std::shared_ptr<gate_state> gate) {
    return [gate] {
        gate->thread = GetCurrentThreadId();
        gate->entered.set();
        this_task::sleep_for(test_support::hang_bound(duration::from_seconds(10)));
    };
}

TEST(task_processor_stop, stop_cancels_queued_and_running_work_and_join_waits_for_every_worker) {
    thread_policy_values values = test_support::quick_policy_values();
    values.max_threads = 1;
    const auto processor = make_quick_processor("stopped_pool", values);
    const auto running = std::make_shared<gate_state>();
    const auto sleeper = make_task("sleeper", cancellable_sleep(running));
    processor->submit(sleeper, false);
    ASSERT_TRUE(running->entered.wait(5000));
    body_record record;
    bool saw_cancel = false;
    const auto queued = make_task("queued", [&] {
        record.note();
        saw_cancel = this_task::is_cancelled();
    });
    processor->submit(queued, false);

    processor->stop();
    EXPECT_TRUE(processor->is_stopping());
    EXPECT_EQ(processor->queued_task_count(), 0u);
    EXPECT_TRUE(queued->is_cancelled());
    EXPECT_EQ(record.thread.load(), GetCurrentThreadId()) << "no worker ran it";
    EXPECT_TRUE(saw_cancel);
    EXPECT_TRUE(processor->join(duration::unlimited()));
    EXPECT_TRUE(sleeper->is_ended()) << "its worker's cancellation cut the sleep short";

    body_record late;
    const auto refused = make_task("late", [&] { late.note(); });
    processor->submit(refused, false);
    EXPECT_TRUE(refused->is_cancelled());
    EXPECT_EQ(late.thread.load(), GetCurrentThreadId());
}

TEST(task_processor_stop, join_from_a_worker_waits_for_the_others_and_not_for_itself) {
    const auto processor = make_quick_processor("self_join_pool");
    task_processor* const raw = processor.get();
    const auto other = std::make_shared<gate_state>();
    processor->submit(make_task("other", cancellable_sleep(other)), false);
    ASSERT_TRUE(other->entered.wait(5000));
    const auto joiner = make_task("joiner", [raw] {
        raw->stop();
        return raw->join(duration::unlimited());
    });
    processor->submit(joiner, false);
    ASSERT_TRUE(joiner->wait_for_end(hang_limit));
    ASSERT_TRUE(joiner->has_value());
    EXPECT_TRUE(joiner->value());
    EXPECT_TRUE(processor->join(hang_limit));
}

TEST(task_processor_stop, stop_and_wait_is_false_while_a_worker_is_stuck) {
    const auto processor = make_quick_processor("stuck_stop_pool");
    const auto stuck = std::make_shared<gate_state>();
    processor->submit(make_task("stuck", gated(stuck)), false);
    ASSERT_TRUE(stuck->entered.wait(5000));
    EXPECT_FALSE(processor->stop_and_wait(duration::from_milliseconds(100)));
    stuck->open.set();
    EXPECT_TRUE(processor->join(hang_limit));

    const auto idle = make_quick_processor("idle_stop_pool");
    const auto sleeping = std::make_shared<gate_state>();
    idle->submit(make_task("sleeping", cancellable_sleep(sleeping)), false);
    ASSERT_TRUE(sleeping->entered.wait(5000));
    EXPECT_TRUE(idle->stop_and_wait(hang_limit)) << "a cancellable task lets its worker end";
}

TEST(task_processor_stop, closing_a_pool_with_a_stuck_worker_reports_it_and_goes_on) {
    const auto processor = make_quick_processor("stuck_close_pool");
    const auto stuck = std::make_shared<gate_state>();
    processor->submit(make_task("stuck", gated(stuck)), false);
    ASSERT_TRUE(stuck->entered.wait(5000));
    {
        const test_support::anomaly_recorder anomalies;
        EXPECT_FALSE(detail::stop_processor(*processor, duration::from_milliseconds(100)));
        EXPECT_TRUE(anomalies.contains("task_processor (stuck_close_pool): threads did not end in time."));
    }
    stuck->open.set();
    EXPECT_TRUE(detail::stop_processor(*processor, hang_limit));
}

TEST(task_processor_stop, a_processor_whose_close_gave_up_is_destroyed_without_waiting_again) {
    // The destructor's own budget is far beyond the wait below: only skipping it ends in time.
    const duration previous =
        detail::set_worker_wait_budget_for_test(test_support::hang_bound(duration::from_seconds(120)));
    auto processor = make_quick_processor("given_up_pool");
    const auto stuck = std::make_shared<gate_state>();
    const auto task = make_task("stuck", gated(stuck));
    processor->submit(task, false);
    ASSERT_TRUE(stuck->entered.wait(5000));
    {
        const test_support::anomaly_recorder anomalies;
        EXPECT_FALSE(detail::stop_processor(*processor, duration::from_milliseconds(100)));
        background_call destroy([&] { processor.reset(); });
        EXPECT_TRUE(destroy.finished_within(5000));
        EXPECT_FALSE(task->is_ended()) << "destroyed while the worker is still stuck";
        const std::vector<std::string> texts = anomalies.texts();
        EXPECT_EQ(std::count(texts.begin(), texts.end(), "task_processor (given_up_pool): threads did not end in time."), 1);
    }
    detail::set_worker_wait_budget_for_test(previous);
    stuck->open.set();
    EXPECT_TRUE(task->wait_for_end(hang_limit));
    EXPECT_TRUE(test_support::wait_for_thread_exits({stuck->thread.load()}, 5000));
}

TEST(task_processor_stop, a_destroyed_processor_leaves_a_stuck_worker_behind_after_its_budget) {
    const duration previous = detail::set_worker_wait_budget_for_test(duration::from_milliseconds(100));
    auto processor = make_quick_processor("abandoned_pool");
    const auto stuck = std::make_shared<gate_state>();
    const auto task = make_task("stuck", gated(stuck));
    processor->submit(task, false);
    ASSERT_TRUE(stuck->entered.wait(5000));
    {
        const test_support::anomaly_recorder anomalies;
        background_call destroy([&] { processor.reset(); });
        EXPECT_TRUE(destroy.finished_within(5000));
        EXPECT_FALSE(task->is_ended()) << "destroyed while the worker is still stuck";
        EXPECT_TRUE(anomalies.contains("task_processor (abandoned_pool): threads did not end in time."));
    }
    detail::set_worker_wait_budget_for_test(previous);
    // The worker comes back to a processor that is gone and ends quietly.
    stuck->open.set();
    EXPECT_TRUE(task->wait_for_end(hang_limit));
    EXPECT_TRUE(test_support::wait_for_thread_exits({stuck->thread.load()}, 5000));
}

// Runs tasks on three pools until each has both of its workers, then lets them all go.
void run_busy_pools(std::vector<DWORD>& worker_ids) {
    std::vector<std::shared_ptr<task_processor>> pools;
    std::vector<std::shared_ptr<gate_state>> gates;
    for (const char* name : {"leak_pool_a", "leak_pool_b", "leak_pool_c"}) {
        pools.push_back(make_quick_processor(name));
        for (int i = 0; i < 3; ++i) {
            gates.push_back(std::make_shared<gate_state>());
            pools.back()->submit(make_task("busy", gated(gates.back())), false);
        }
    }
    for (size_t i = 0; i < gates.size(); ++i) {
        if (i % 3 != 2) {  // two per pool run at once; the third waits for a worker
            ASSERT_TRUE(gates[i]->entered.wait(5000));
            worker_ids.push_back(gates[i]->thread.load());
        }
    }
    for (const auto& gate : gates) {
        gate->open.set();
    }
    for (const auto& pool : pools) {
        EXPECT_TRUE(pool->stop_and_wait(hang_limit));
    }
}

TEST(task_processor_stop, the_handle_count_follows_handles_opened_and_closed) {
    const int before = test_support::count_own_handles();
    std::vector<win::unique_handle> events;
    for (int i = 0; i < 3; ++i) {
        events.emplace_back(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    }
    EXPECT_GE(test_support::count_own_handles() - before, 3);
    events.clear();
    EXPECT_LT(test_support::count_own_handles() - before, 3);
}

TEST(task_processor_stop, threads_and_handles_return_to_their_baseline_once_the_pools_are_gone) {
    std::vector<DWORD> warm_up;
    run_busy_pools(warm_up);  // brings up the process-wide objects that stay
    ASSERT_TRUE(test_support::wait_for_thread_exits(warm_up, 5000));
    const int threads = test_support::count_own_threads();
    const int handles = test_support::count_own_handles();
    const int32_t runnables = detail::live_runnables();
    const int32_t ended_states = detail::live_ended_states();
    ASSERT_GT(handles, 0) << "the process's handles can be counted";

    // Wine now and then opens a few handles of its own in the background, and threads of
    // earlier tests may still be leaving, so the checks look for growth with the work done:
    // three rounds of six workers would leave eighteen threads or handles behind if each
    // worker leaked one.
    constexpr int rounds = 3;
    for (int round = 0; round < rounds; ++round) {
        std::vector<DWORD> workers;
        run_busy_pools(workers);
        EXPECT_EQ(workers.size(), 6u);
        ASSERT_TRUE(test_support::wait_for_thread_exits(workers, 5000));
    }
    EXPECT_LE(test_support::count_own_threads(), threads);
    EXPECT_LT(test_support::count_own_handles() - handles, 6);
    EXPECT_EQ(detail::live_runnables(), runnables);
    EXPECT_EQ(detail::live_ended_states(), ended_states);
}

} // namespace
} // namespace zel::tasklib
