// The task scheduler: firing on its thread at the due time, repetition and cancellation,
// "never", the health check and the restart of its thread, and its own end on its thread.
#include "pool_test_support.h"
#include "scheduler_test_support.h"
#include "task_test_support.h"
#include "task_hang_bound.h"

#include "framework/core/tests/anomaly_recorder.h"
#include "framework/tasks/scheduler/scheduler_check.h"
#include "framework/tasks/scheduler/scheduler_entries.h"
#include "framework/tasks/scheduler/scheduling_params.h"
#include "framework/tasks/scheduler/task_scheduler.h"
#include "framework/tasks/task/task_with_proc.h"
#include "framework/tasks/threads/teardown_budget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <stdexcept>

namespace zel::tasklib {
namespace {

using test_support::body_record;
using test_support::inline_processor;
using test_support::test_event;

// Every wait for a task, a worker or a processor: 5 s on a native machine, scaled; only a hang
// takes longer.
const duration hang_limit = test_support::hang_bound(duration::from_seconds(5));
// The unbiased clock ticks about every 16 ms under Wine.
constexpr int64_t clock_slack = 32 * 10'000;

unbiased_clock::time_point in_ms(int64_t milliseconds) {
    return time_point_add(unbiased_clock::now(), duration::from_milliseconds(milliseconds));
}

auto counted_task(const char* name, body_record& record) {
    return make_task(name, [&record] { record.note(); });
}

TEST(TaskScheduler, SingleTaskRunsAtItsDueTimeOnTheSchedulerThread) {
    const auto scheduler = make_task_scheduler();
    const auto processor = std::make_shared<inline_processor>();
    body_record record;
    const auto task = counted_task("due soon", record);
    const unbiased_clock::time_point due = in_ms(100);
    scheduler->schedule(task, processor, make_single_run_sch_params(due), false);

    ASSERT_TRUE(task->wait_for_end(hang_limit));
    EXPECT_EQ(record.count.load(), 1);
    EXPECT_EQ(processor->submissions(), 1);
    EXPECT_GE(processor->last_submission_time(), due - clock_slack);
    EXPECT_EQ(processor->last_thread_description(), L"task_scheduler_impl");
    EXPECT_EQ(scheduler->entry_count(), 0u);
}

TEST(TaskScheduler, PastDueTaskIsSubmittedToARealPoolInTheFirstPass) {
    const auto scheduler = make_task_scheduler();
    const auto processor = test_support::make_quick_processor("scheduled");
    body_record record;
    const auto task = counted_task("overdue", record);
    scheduler->schedule(task, processor, make_single_run_sch_params(in_ms(-1000)), false);
    ASSERT_TRUE(task->wait_for_end(hang_limit));
    EXPECT_EQ(record.count.load(), 1);
    EXPECT_NE(record.thread.load(), GetCurrentThreadId());
    scheduler->stop_cancel_join();
    EXPECT_TRUE(detail::stop_processor(*processor, hang_limit));
}

TEST(TaskScheduler, RepeatingTaskRepeatsAndStopsWhenCancelled) {
    const auto scheduler = make_task_scheduler();
    const auto processor = test_support::make_quick_processor("repeats");
    std::atomic<int> calls{0};
    test_event third_call;
    const auto function = create_repetitive_task_function([&] {
        if (++calls == 3) {
            third_call.set();
        }
        return true;
    });
    const auto result = std::make_shared<repetitive_task_result>();
    const auto repetition = make_task("repetition", [] {});
    scheduler->schedule_repetitive(repetition, result, function, processor,
                                   make_repetetive_sch_params(system_clock_now(), duration::from_milliseconds(30)),
                                   false);
    ASSERT_TRUE(third_call.wait(5000));
    EXPECT_EQ(scheduler->entry_count(), 1u);

    repetition->cancel();
    ASSERT_TRUE(repetition->wait_for_end(hang_limit));
    EXPECT_EQ(scheduler->entry_count(), 0u);
    EXPECT_TRUE(result->value());
    const int after_cancel = calls.load();
    // A repetition still due would run again within a few periods.
    test_event never;
    EXPECT_TRUE(never.still_unset_after(200));
    EXPECT_LE(calls.load(), after_cancel + 1);

    scheduler->stop_cancel_join();
    EXPECT_TRUE(detail::stop_processor(*processor, hang_limit));
}

struct ending_case {
    const char* what;
    bool throws;
    bool expected_value;
};

TEST(TaskScheduler, RepetitionEndsWhenTheFunctionAnswersFalseOrThrows) {
    const ending_case cases[] = {
        {"second run answers false", false, false},
        {"second run throws", true, true},
    };
    for (const ending_case& c : cases) {
        const auto scheduler = make_task_scheduler();
        const auto processor = std::make_shared<inline_processor>();
        std::atomic<int> calls{0};
        const auto function = create_repetitive_task_function([&] {
            if (++calls < 2) {
                return true;
            }
            if (c.throws) {
                throw std::runtime_error("run failed");
            }
            return false;
        });
        const auto result = std::make_shared<repetitive_task_result>();
        const auto repetition = make_task("two runs", [] {});
        scheduler->schedule_repetitive(repetition, result, function, processor,
                                       make_repetetive_sch_params(system_clock_now(), duration::from_milliseconds(20)),
                                       false);
        ASSERT_TRUE(repetition->wait_for_end(hang_limit)) << c.what;
        EXPECT_EQ(calls.load(), 2) << c.what;
        EXPECT_EQ(result->value(), c.expected_value) << c.what;
        EXPECT_EQ(static_cast<bool>(result->failure()), c.throws) << c.what;
        EXPECT_EQ(scheduler->entry_count(), 0u) << c.what;
        if (!c.throws) {
            EXPECT_EQ(repetition->get_run_statistics().run_count, 2) << c.what;
        }
    }
}

TEST(TaskScheduler, OverrunningRunSkipsPeriodsAndNeverOverlaps) {
    const auto scheduler = make_task_scheduler();
    const auto processor = test_support::make_quick_processor("overrun");
    std::atomic<int> calls{0};
    std::atomic<int> active{0};
    std::atomic<int> most_active{0};
    test_event first_entered;
    test_event first_open;
    test_event third_call;
    const auto function = create_repetitive_task_function([&] {
        const int now_active = ++active;
        most_active = std::max(most_active.load(), now_active);
        const int call = ++calls;
        if (call == 1) {
            first_entered.set();
            first_open.wait(5000);
        } else if (call == 3) {
            third_call.set();
        }
        --active;
        return true;
    });
    const auto repetition = make_task("overrun", [] {});
    scheduler->schedule_repetitive(repetition, std::make_shared<repetitive_task_result>(), function, processor,
                                   make_repetetive_sch_params(system_clock_now(), duration::from_milliseconds(20)),
                                   false);
    ASSERT_TRUE(first_entered.wait(5000));
    // Several periods pass while the first run is held: none of them starts a second run.
    EXPECT_TRUE(third_call.still_unset_after(150));
    EXPECT_EQ(calls.load(), 1);
    first_open.set();
    ASSERT_TRUE(third_call.wait(5000));
    EXPECT_EQ(most_active.load(), 1);

    repetition->cancel();
    ASSERT_TRUE(repetition->wait_for_end(hang_limit));
    scheduler->stop_cancel_join();
    EXPECT_TRUE(detail::stop_processor(*processor, hang_limit));
}

TEST(TaskScheduler, NeverDueEntryNeverFires) {
    const auto scheduler = make_task_scheduler();
    const auto processor = std::make_shared<inline_processor>();
    body_record never_record;
    body_record soon_record;
    const auto never_task = counted_task("never", never_record);
    const auto soon_task = counted_task("soon", soon_record);
    scheduler->schedule(never_task, processor, make_single_run_sch_params(unbiased_clock::never), false);
    scheduler->schedule(soon_task, processor, make_single_run_sch_params(in_ms(50)), false);

    ASSERT_TRUE(soon_task->wait_for_end(hang_limit));
    // The thread now sleeps for the longest finite wait; a wrapped wait would wake it at once
    // and again and again, a short one soon. The pass that fired "soon" may still be ending.
    const uint64_t passes_before = scheduler->pass_count();
    EXPECT_FALSE(never_task->wait_for_end(duration::from_milliseconds(300)));
    EXPECT_LE(scheduler->pass_count() - passes_before, 1u) << "the scheduler thread kept waking";
    EXPECT_EQ(never_record.count.load(), 0);
    EXPECT_EQ(scheduler->entry_count(), 1u);

    scheduler->stop_cancel_join();
    EXPECT_TRUE(never_task->is_cancelled());
    EXPECT_EQ(scheduler->entry_count(), 0u);
}

TEST(TaskScheduler, CancelledOrUnscheduledTasksNeverFire) {
    const auto scheduler = make_task_scheduler();
    const auto processor = std::make_shared<inline_processor>();
    body_record record;
    const auto cancelled = counted_task("cancelled", record);
    const auto twice = counted_task("scheduled twice", record);
    // Due long after the test has ended, however slow the machine.
    const unbiased_clock::time_point far_off = in_ms(test_support::hang_bound_ms(60'000));
    scheduler->schedule(cancelled, processor, make_single_run_sch_params(far_off), false);
    scheduler->schedule(twice, processor, make_single_run_sch_params(far_off), false);
    scheduler->schedule(twice, processor, make_single_run_sch_params(far_off), false);
    EXPECT_EQ(scheduler->entry_count(), 3u);

    cancelled->cancel();  // never taken: its body runs on this thread, at once
    EXPECT_EQ(scheduler->entry_count(), 2u);
    scheduler->unschedule(twice);
    EXPECT_EQ(scheduler->entry_count(), 0u);
    EXPECT_EQ(processor->submissions(), 0);

    scheduler->set_stopping();
    const auto late = counted_task("late", record);
    scheduler->schedule(late, processor, make_single_run_sch_params(in_ms(0)), false);
    EXPECT_TRUE(late->is_cancelled());
    EXPECT_EQ(scheduler->entry_count(), 0u);
}

TEST(TaskScheduler, PauseHoldsBackOrdinaryEntriesOnly) {
    const auto scheduler = make_task_scheduler();
    const auto processor = std::make_shared<inline_processor>();
    // A pause far longer than any scheduling delay on a loaded machine, so that the held entry
    // cannot come due while the other one goes through.
    scheduler->set_pause_duration(test_support::hang_bound(duration::from_seconds(60)));
    scheduler->pause();
    body_record held_record;
    body_record through_record;
    const auto held = counted_task("held", held_record);
    const auto through = counted_task("through", through_record);
    scheduler->schedule(held, processor, make_single_run_sch_params(in_ms(0)), false);
    scheduler->schedule(through, processor, make_single_run_sch_params(in_ms(0)), true);

    ASSERT_TRUE(through->wait_for_end(hang_limit));
    EXPECT_EQ(held_record.count.load(), 0);

    // A new, short pause replaces the long one; when it runs out the held entry fires.
    scheduler->set_pause_duration(duration::from_milliseconds(300));
    EXPECT_EQ(scheduler->get_pause_duration(), duration::from_milliseconds(300));
    const unbiased_clock::time_point paused_at = unbiased_clock::now();
    scheduler->pause();
    ASSERT_TRUE(held->wait_for_end(hang_limit));
    EXPECT_EQ(held_record.count.load(), 1);
    EXPECT_GE(processor->last_submission_time(), paused_at + 300 * 10'000 - clock_slack);
}

struct check_case {
    const char* what;
    detail::scheduler_check_facts facts;
    detail::scheduler_check_verdict expected;
};

TEST(TaskScheduler, HealthCheckDecisionTable) {
    using detail::scheduler_check_verdict;
    using detail::scheduler_thread_state;
    constexpr int64_t minute = 600'000'000;
    const int64_t first = 100 * minute;
    const int64_t later = first + 2 * minute;
    const check_case cases[] = {
        {"thread gone", {false, later, 0, first, true, scheduler_thread_state::ended}, scheduler_check_verdict::thread_ended},
        {"never started", {false, later, 0, first, true, scheduler_thread_state::missing},
         scheduler_check_verdict::thread_missing},
        {"alive", {false, later, 0, first, true, scheduler_thread_state::alive}, scheduler_check_verdict::healthy},
        {"stopping", {true, later, 0, first, true, scheduler_thread_state::ended}, scheduler_check_verdict::quiet},
        {"paused", {false, later, later + 1, first, true, scheduler_thread_state::ended}, scheduler_check_verdict::quiet},
        {"nothing scheduled yet", {false, later, 0, 0, true, scheduler_thread_state::ended}, scheduler_check_verdict::quiet},
        {"first minute", {false, first + minute - 1, 0, first, true, scheduler_thread_state::ended},
         scheduler_check_verdict::quiet},
        {"exactly one minute", {false, first + minute, 0, first, true, scheduler_thread_state::ended},
         scheduler_check_verdict::thread_ended},
        {"no entries", {false, later, 0, first, false, scheduler_thread_state::ended}, scheduler_check_verdict::quiet},
        {"first scheduled near never", {false, later, 0, unbiased_clock::never - 1, true, scheduler_thread_state::ended},
         scheduler_check_verdict::quiet},
    };
    for (const check_case& c : cases) {
        EXPECT_EQ(detail::decide_scheduler_check(c.facts), c.expected) << c.what;
    }
}

TEST(TaskScheduler, RestartsItsThreadWhenGoneAndPendingTasksStillRun) {
    const auto scheduler = make_task_scheduler();
    const auto processor = std::make_shared<inline_processor>();
    body_record record;
    const auto task = counted_task("pending", record);
    // Due only after the checks below, however slowly the machine gets there.
    const unbiased_clock::time_point due = in_ms(test_support::hang_bound_ms(1500));
    scheduler->schedule(task, processor, make_single_run_sch_params(due), false);

    const std::shared_ptr<thread> first = scheduler->GetSchedulerThread();
    ASSERT_TRUE(first);
    first->cancel();
    ASSERT_TRUE(first->join(hang_limit));
    ASSERT_TRUE(test_support::wait_for_thread_exits({first->thread_id()}, 5000));
    // Until the restart the task's waiters follow the dead thread.
    EXPECT_TRUE(task->ended_state()->is_ended());

    const test_support::anomaly_recorder anomalies;
    scheduler->check_scheduler_state_at(time_point_add_minutes(unbiased_clock::now(), 2));
    EXPECT_TRUE(anomalies.contains("task_scheduler: scheduler thread is ended."));
    const std::shared_ptr<thread> second = scheduler->GetSchedulerThread();
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_FALSE(second->is_ended());
    // Re-pointed at the new thread: the pending task is not taken for ended.
    EXPECT_FALSE(task->ended_state()->is_ended());
    EXPECT_FALSE(task->wait_for_end(duration::from_milliseconds(100)));

    ASSERT_TRUE(task->wait_for_end(hang_limit));
    EXPECT_EQ(record.count.load(), 1);
    EXPECT_EQ(processor->last_thread_description(), L"task_scheduler_impl");
}

TEST(TaskScheduler, HealthCheckStaysQuietInTheFirstMinute) {
    const auto scheduler = make_task_scheduler();
    const auto processor = std::make_shared<inline_processor>();
    body_record record;
    const auto task = counted_task("waiting", record);
    scheduler->schedule(task, processor, make_single_run_sch_params(in_ms(60'000)), false);
    const std::shared_ptr<thread> first = scheduler->GetSchedulerThread();
    first->cancel();
    ASSERT_TRUE(first->join(hang_limit));

    const test_support::anomaly_recorder anomalies;
    scheduler->check_scheduler_state();
    EXPECT_TRUE(anomalies.texts().empty());
    scheduler->stop_cancel_join();
}

TEST(TaskScheduler, StopGivesUpOnAStuckThreadWithinTheBudget) {
    const duration previous_budget = detail::set_worker_wait_budget_for_test(duration::from_milliseconds(300));
    const auto scheduler = make_task_scheduler();
    const auto processor = std::make_shared<inline_processor>();
    const auto gate = std::make_shared<test_support::gate_state>();
    // Runs on the scheduler thread (inline processor) and ignores the cancellation.
    scheduler->schedule(make_task("stuck on the scheduler thread", test_support::gated(gate)), processor,
                        make_single_run_sch_params(in_ms(0)), false);
    ASSERT_TRUE(gate->entered.wait(5000));

    const test_support::anomaly_recorder anomalies;
    {
        test_support::background_call stop([&scheduler] { scheduler->stop_cancel_join(); });
        // The task holds the thread until the gate opens: the join gives up first, at its budget.
        EXPECT_TRUE(stop.finished_within(3000)) << "the join waited for the stuck thread";
        gate->open.set();
    }
    EXPECT_TRUE(anomalies.contains("task_scheduler: its thread did not end in time."));
    EXPECT_TRUE(test_support::wait_for_thread_exits({gate->thread.load()}, 5000));
    detail::set_worker_wait_budget_for_test(previous_budget);
}

// Once armed, the due-time check holds the scheduler thread that asks on a gate, whatever its
// cancellation; otherwise, and afterwards, the entry is due in an hour.
class held_params final : public task_scheduling_params_base_ifc {
public:
    std::atomic<bool> armed{false};
    test_support::gate_state gate;

    bool needs_periodic_wake() override { return false; }
    duration time_until_due() override {
        if (armed.load()) {
            gate.thread = GetCurrentThreadId();
            gate.entered.set();
            gate.open.wait(10000);
        }
        return duration::from_seconds(3600);
    }
    bool rearm(bool) override { return false; }
    bool wake_after_run() override { return false; }
};

// What the race hook needs; plain function pointers carry no state.
struct race_state {
    static inline std::shared_ptr<task_scheduler> scheduler;
    static inline std::shared_ptr<held_params> params;
    static inline std::shared_ptr<thread> winner;

    // On the first caller, once its new thread is held in a pass: another call starts and
    // installs its own thread first, so the first caller's thread loses.
    static void let_another_caller_win() {
        detail::set_scheduler_race_hook_for_test(nullptr);
        EXPECT_TRUE(params->gate.entered.wait(5000));
        winner = scheduler->GetSchedulerThread();
    }
};

TEST(TaskScheduler, LosingNewThreadIsGivenUpWithinTheBudget) {
    const duration previous_budget = detail::set_worker_wait_budget_for_test(duration::from_milliseconds(300));
    race_state::scheduler = make_task_scheduler();
    race_state::params = std::make_shared<held_params>();
    body_record record;
    race_state::scheduler->schedule(counted_task("an hour away", record), std::make_shared<inline_processor>(),
                                    race_state::params, false);
    const std::shared_ptr<thread> first = race_state::scheduler->GetSchedulerThread();
    ASSERT_TRUE(first);
    first->cancel();
    ASSERT_TRUE(first->join(hang_limit));

    race_state::params->armed = true;
    detail::set_scheduler_race_hook_for_test(&race_state::let_another_caller_win);
    const test_support::anomaly_recorder anomalies;
    std::shared_ptr<thread> got;
    {
        test_support::background_call restart([&got] { got = race_state::scheduler->GetSchedulerThread(); });
        // The losing thread is held until the gate opens: the join gives up first, at its budget.
        EXPECT_TRUE(restart.finished_within(3000)) << "the losing thread's join waited for it";
        race_state::params->armed = false;
        race_state::params->gate.open.set();
    }
    ASSERT_TRUE(race_state::winner);
    EXPECT_EQ(got, race_state::winner);
    EXPECT_EQ(race_state::scheduler->GetSchedulerThread(), race_state::winner);
    EXPECT_TRUE(anomalies.contains("task_scheduler: its thread did not end in time."));

    race_state::scheduler->stop_cancel_join();
    race_state::scheduler.reset();
    race_state::params.reset();
    race_state::winner.reset();
    detail::set_worker_wait_budget_for_test(previous_budget);
}

TEST(TaskScheduler, LastReferenceReleasedOnItsOwnThreadEndsIt) {
    auto holder = make_task_scheduler();
    const std::weak_ptr<task_scheduler> watched = holder;
    const auto processor = std::make_shared<inline_processor>();
    const DWORD scheduler_thread_id = holder->GetSchedulerThread()->thread_id();
    test_event scheduled;
    // The task runs on the scheduler thread (inline processor) and drops the last outside
    // reference; the pass's own reference is then the last, and goes on that thread, whose
    // join of itself must not wait.
    const auto task = make_task("release", [&holder, &scheduled] {
        scheduled.wait(5000);
        holder.reset();
    });
    holder->schedule(task, processor, make_single_run_sch_params(in_ms(0)), false);
    scheduled.set();

    ASSERT_TRUE(task->wait_for_end(hang_limit));
    EXPECT_TRUE(test_support::wait_for_thread_exits({scheduler_thread_id}, 5000));
    EXPECT_TRUE(watched.expired());
}

} // namespace
} // namespace zel::tasklib
