// Processor health checks: the decision as a table over times, workers and idle share, the
// idle-share sampling, the extra worker once per 60 s, and one check of a real processor on a
// fake clock whose stuck-work report a vectored handler sees.
#include "pool_test_support.h"
#include "task_hang_bound.h"

#include "framework/core/tests/anomaly_recorder.h"
#include "framework/tasks/accounting/cpu_idle_share.h"
#include "framework/tasks/pools/processor_health.h"
#include "framework/tasks/task/task_with_proc.h"
#include "framework/tasks/pools/thread_policies.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace zel::tasklib {
namespace {

using detail::processor_health_verdict;
using detail::processor_health_view;
using detail::processor_report;
using test_support::gate_state;
using test_support::gated;

// Clock values and spans in these tests count units of 100 ns.
constexpr int64_t units_per_second = 10000000;
// Well above zero, which leaves 0 free as the last_extraction value that the table uses for a
// queue found empty.
constexpr unbiased_clock::time_point start = 1000 * units_per_second;  // a processor made here
constexpr unbiased_clock::time_point now = start + 1000 * units_per_second;

// Turns an age into a time point: ago(130) lies 870 s after start.
constexpr unbiased_clock::time_point ago(int64_t seconds) {
    return now - seconds * units_per_second;
}

// The global pool, past its grace period, every worker busy, on an idle machine.
processor_health_view global_pool() {
    processor_health_view view;
    view.now = now;
    view.queue_empty = false;
    // Past the 120 s queue wait limit by 10 s, while the last extraction below is well within the
    // 60 s stall limit. The unchanged view is therefore overdue but not stalled.
    view.front_queued_at = ago(130);
    view.check_grace_start = start;
    view.last_extraction = ago(10);
    // Lies 1000 s back, so an extra worker is due unless a row moves this time closer.
    view.last_extra_worker = start;
    view.workers = 30;
    view.idle_workers = 0;
    view.stall_limit = duration::from_seconds(60);
    view.queue_wait_limit = duration::from_seconds(120);
    return view;
}

// Without a queue wait limit the age of the front task alone never makes this pool overdue; only a
// stall can lead to a report.
processor_health_view low_priority_pool() {
    processor_health_view view = global_pool();
    view.workers = 20;
    view.queue_wait_limit = duration::unlimited();
    return view;
}

// Spells out all four parts of a verdict, so a row also fails on a wake or a worker that it did
// not expect.
processor_health_verdict verdict(std::optional<processor_report> report, bool wake, bool add, bool extra_due) {
    processor_health_verdict v;
    v.report = report;
    v.wake_idle_workers = wake;
    v.add_worker = add;
    v.extra_worker_due = extra_due;
    return v;
}

const processor_health_verdict nothing = verdict(std::nullopt, false, false, false);

// Each row starts from a pool view and changes only what its text names. Pairs around a limit fix
// which side it belongs to: a front task of exactly 120 s and a grace period of exactly 180 s are
// not yet over, while 60 s since the last extra worker and an idle share of exactly 5 % already
// count.
TEST(processor_health, decision_table) {
    struct row {
        int line;
        const char* what;
        processor_health_view view;
        double idle_share;
        processor_health_verdict expected;
    };
    // Takes the view by value and returns the changed copy, so no row affects another.
    const auto with = [](processor_health_view view, auto change) {
        change(view);
        return view;
    };
    // The expected verdicts also fix the precedence. A stall, with both the front task and the
    // last extraction older than 60 s, is reported as all_busy even when the front is overdue too.
    // Idle workers are woken instead of adding one, and under the 120 s limit the report stops
    // once the front is older than 240 s. A pool without workers gets one through add_worker, not
    // through the extra-worker allowance.
    const row rows[] = {
        {__LINE__, "busy pool, front 130 s, taken 10 s ago", global_pool(), 0.9,
         verdict(processor_report::task_not_processed, false, false, true)},
        {__LINE__, "busy pool, nothing taken for 70 s", with(global_pool(), [](auto& v) { v.last_extraction = ago(70); }),
         0.9, verdict(processor_report::all_busy, false, false, true)},
        {__LINE__, "front 10 s, taken 70 s ago: neither stalled nor overdue",
         with(global_pool(), [](auto& v) { v.front_queued_at = ago(10); v.last_extraction = ago(70); }), 0.9, nothing},
        {__LINE__, "front 70 s, a worker found the queue empty since",
         with(global_pool(), [](auto& v) { v.front_queued_at = ago(70); v.last_extraction = 0; }), 0.9, nothing},
        {__LINE__, "front exactly 120 s: not yet overdue",
         with(global_pool(), [](auto& v) { v.front_queued_at = ago(120); v.last_extraction = ago(1); }), 0.9, nothing},
        {__LINE__, "extra worker granted 30 s ago: reported, no new grant",
         with(global_pool(), [](auto& v) { v.last_extra_worker = ago(30); }), 0.9,
         verdict(processor_report::task_not_processed, false, false, false)},
        {__LINE__, "extra worker granted exactly 60 s ago",
         with(global_pool(), [](auto& v) { v.last_extra_worker = ago(60); }), 0.9,
         verdict(processor_report::task_not_processed, false, false, true)},
        {__LINE__, "beyond the maximum the busy pool still grows",
         with(global_pool(), [](auto& v) { v.workers = 45; }), 0.9,
         verdict(processor_report::task_not_processed, false, false, true)},
        {__LINE__, "idle workers, front 130 s: woken and reported",
         with(global_pool(), [](auto& v) { v.idle_workers = 3; }), 0.9,
         verdict(processor_report::idle_not_extracting, true, false, false)},
        {__LINE__, "idle workers, front exactly 240 s: still reported",
         with(global_pool(), [](auto& v) { v.idle_workers = 3; v.front_queued_at = ago(240); }), 0.9,
         verdict(processor_report::idle_not_extracting, true, false, false)},
        {__LINE__, "idle workers, front 250 s: woken without a report",
         with(global_pool(), [](auto& v) { v.idle_workers = 3; v.front_queued_at = ago(250); }), 0.9,
         verdict(std::nullopt, true, false, false)},
        {__LINE__, "no worker at all, front 130 s", with(global_pool(), [](auto& v) { v.workers = 0; }), 0.9,
         verdict(processor_report::no_worker, false, true, false)},
        {__LINE__, "stopping", with(global_pool(), [](auto& v) { v.stopping = true; }), 0.9, nothing},
        {__LINE__, "empty queue", with(global_pool(), [](auto& v) { v.queue_empty = true; }), 0.9, nothing},
        {__LINE__, "exactly 180 s after the grace start",
         with(global_pool(), [](auto& v) { v.check_grace_start = ago(180); }), 0.9, nothing},
        {__LINE__, "180 s and one unit after the grace start",
         with(global_pool(), [](auto& v) { v.check_grace_start = ago(180) - 1; }), 0.9,
         verdict(processor_report::task_not_processed, false, false, true)},
        {__LINE__, "grace restarted 100 s ago", with(global_pool(), [](auto& v) { v.check_grace_start = ago(100); }),
         0.9, nothing},
        {__LINE__, "busy machine", global_pool(), 0.049, nothing},
        {__LINE__, "machine idle exactly 5 %", global_pool(), 0.05,
         verdict(processor_report::task_not_processed, false, false, true)},
        {__LINE__, "low priority, idle workers, nothing taken for 70 s, front 500 s",
         with(low_priority_pool(), [](auto& v) { v.idle_workers = 2; v.last_extraction = ago(70); v.front_queued_at = ago(500); }),
         0.9, verdict(processor_report::idle_not_extracting, true, false, false)},
        {__LINE__, "low priority, busy, front 500 s, taken 10 s ago: never overdue",
         with(low_priority_pool(), [](auto& v) { v.front_queued_at = ago(500); }), 0.9, nothing},
        {__LINE__, "low priority, busy, nothing taken for 70 s",
         with(low_priority_pool(), [](auto& v) { v.last_extraction = ago(70); }), 0.9,
         verdict(processor_report::all_busy, false, false, true)},
    };
    for (const row& r : rows) {
        // The judgement depends only on the view and the share passed in, so the table needs
        // neither a fake clock nor a processor.
        const processor_health_verdict got = detail::judge_processor_health(r.view, r.idle_share);
        EXPECT_EQ(got, r.expected) << "row at line " << r.line << ": " << r.what;
    }
}

// The gate takes no idle share, so a check that fails here can end before the system times are
// sampled. The grace period and the empty queue are each tried alone against a view that otherwise
// passes.
TEST(processor_health, the_cheap_gates_come_before_the_idle_share) {
    EXPECT_TRUE(detail::health_check_due(global_pool()));
    processor_health_view young = global_pool();
    young.check_grace_start = ago(179);
    EXPECT_FALSE(detail::health_check_due(young));
    processor_health_view empty = global_pool();
    empty.queue_empty = true;
    EXPECT_FALSE(detail::health_check_due(empty));
}

// Plays the processor's part by hand: time moves on, the judgement is made, and a granted worker
// is written back into the view, since the next grant is measured from last_extra_worker.
TEST(processor_health, a_stuck_busy_pool_grows_by_one_worker_per_60_seconds) {
    processor_health_view view = global_pool();
    int granted = 0;
    // Checks every 10 s for 5 minutes, each applying the verdict as the processor does.
    for (int step = 0; step <= 30; ++step) {
        view.now = now + step * 10 * units_per_second;
        // Keeps the last extraction 10 s old at each step. Left fixed, it would pass the 60 s
        // stall limit and turn the report into all_busy.
        view.last_extraction = view.now - 10 * units_per_second;
        const processor_health_verdict v = detail::judge_processor_health(view, 0.9);
        ASSERT_EQ(v.report, processor_report::task_not_processed) << "step " << step;
        if (v.extra_worker_due) {
            // Without this the grant would stay due at each of the 31 steps instead of at every
            // sixth one.
            view.last_extra_worker = view.now;
            ++view.workers;
            ++granted;
        }
    }
    EXPECT_EQ(granted, 6) << "at 0, 60, 120, 180, 240 and 300 s";
    EXPECT_EQ(view.workers, 36u) << "no upper bound beyond the maximum of 30";
}

// The first half feeds totals in directly to check the arithmetic and the 30 s spacing; the second
// half goes through the reader that processors use, with fake times and a fake clock.
TEST(processor_health, idle_share_is_idle_over_kernel_plus_user_at_most_every_30_seconds) {
    test_support::fake_system_times times;
    // Starts from known state: the share is 0.0 and the next sample is due at once. The fake
    // totals are still zero here.
    detail::restart_cpu_idle_share(start);
    EXPECT_EQ(current_cpu_idle_state().next_sample_time, start);
    EXPECT_EQ(current_cpu_idle_state().idle_share, 0.0);

    struct row {
        int line;
        int64_t seconds_after_start;
        uint64_t user, kernel, idle;  // totals of the sample
        double expected_share;
    };
    // Shares come from differences between accepted samples, not from totals. The first gives 300
    // / (100 + 400) = 0.6. The one at 60 s comes before 75 s and must not become the new base
    // either, or the sample at 75 s would show no difference at all instead of 400 / (100 + 400) =
    // 0.8.
    const row rows[] = {
        // The first sample measures the whole time since the start.
        {__LINE__, 45, 100, 400, 300, 0.6},
        {__LINE__, 60, 200, 800, 700, 0.6},   // earlier than 30 s after the last one: ignored
        {__LINE__, 75, 200, 800, 700, 0.8},   // differences 100, 400, 400
        {__LINE__, 105, 200, 800, 700, 0.0},  // no time passed on the processors
    };
    for (const row& r : rows) {
        update_cpu_idle_share({start + r.seconds_after_start * units_per_second, r.user, r.kernel, r.idle});
        EXPECT_DOUBLE_EQ(current_cpu_idle_state().idle_share, r.expected_share) << "row at line " << r.line;
    }
    const cpu_idle_state state = current_cpu_idle_state();
    // The last accepted samples were at 75 s and 105 s, hence a difference of 30 s and a next
    // sample at 135 s.
    EXPECT_EQ(state.last_difference.time, 30 * units_per_second);
    EXPECT_EQ(state.next_sample_time, start + 135 * units_per_second);

    // The processors' reader samples (at the clock's present) only when the next sample is due.
    detail::restart_cpu_idle_share(start);
    // Declared after the fake times, so it is destroyed first and their destructor restarts the
    // sampler on the real clock.
    const test_support::fake_clock clock(start + 10 * units_per_second);
    times.add(100, 900);
    // The restart made a sample due at start, so this call takes one: 900 idle of 1000 in all. The
    // next is due 30 s after this sample, at 40 s, not 30 s after the restart.
    EXPECT_DOUBLE_EQ(sampled_cpu_idle_share(start + 10 * units_per_second), 0.9);
    EXPECT_EQ(current_cpu_idle_state().next_sample_time, start + 40 * units_per_second);
    // Purely busy time that would lower the share if it were sampled; the unchanged 0.9 shows that
    // the call at 20 s did not read it.
    times.add(1000, 0);
    EXPECT_DOUBLE_EQ(sampled_cpu_idle_share(start + 20 * units_per_second), 0.9) << "not due for 30 s";
}

// Once per process: the stuck-work reports are raised only the first time.
TEST(processor_health_once, a_stuck_pool_is_reported_and_given_an_extra_worker) {
    // The order of these locals matters: the processor is made last and so goes first, while both
    // seams and the recorder are still in place. The clock then goes before the fake times, whose
    // destructor reads the time.
    const test_support::anomaly_recorder anomalies;
    test_support::fake_system_times times;
    test_support::fake_clock clock(start);
    detail::restart_cpu_idle_share(start);

    thread_policy_values values = test_support::quick_policy_values();
    // One worker is enough to block the pool, so a second or third one can only come from the
    // health check.
    values.max_threads = 1;
    // Keeps the workers' idle time out of the test, which is about busy ones.
    values.idle_time = duration::unlimited();
    values.queue_wait_limit = duration::from_seconds(120);
    values.stall_limit = duration::from_seconds(60);
    const auto processor = test_support::make_quick_processor("stuck_pool", values);

    const auto blocker = std::make_shared<gate_state>();
    const auto waiting = std::make_shared<gate_state>();
    processor->submit(make_task("blocker", gated(blocker)), false);
    // The blocker must have left the queue before the next submit, so that the waiting task is the
    // front entry and the only worker is held.
    ASSERT_TRUE(blocker->entered.wait(5000));
    processor->submit(make_task("waiting", gated(waiting)), false);

    // Within the grace period nothing happens, whatever the queue's age.
    clock.set(start + 170 * units_per_second);
    processor->check_processor_state();
    // These 200 ms are real time; the fake clock moves only when the test sets it.
    EXPECT_TRUE(waiting->entered.still_unset_after(200));

    // Past it, on a busy machine: still nothing.
    clock.set(start + 190 * units_per_second);
    // Makes the idle share 10 / 1000 = 0.01, below the 5 % that a report needs.
    times.add(990, 10);
    // This check samples at 190 s, so the next sample is due at 220 s. That is why the clock moves
    // to 221 s below; an earlier check would still see the busy machine.
    processor->check_processor_state();
    EXPECT_TRUE(waiting->entered.still_unset_after(200));
    EXPECT_TRUE(anomalies.texts().empty());

    // 30 s later the machine is idle again: the stall is reported and a second worker runs
    // the waiting task while the first is still stuck.
    clock.set(start + 221 * units_per_second);
    times.add(100, 900);
    // The new sample gives 900 / 1000 = 0.9. The front task and the last extraction are both 221 s
    // old, beyond the 60 s stall limit, so the verdict is all_busy with an extra worker due,
    // although the pool already has its maximum of one.
    processor->check_processor_state();
    ASSERT_TRUE(waiting->entered.wait(5000));
    // Both bodies are still held at their gates, so different ids prove that a second worker
    // exists.
    EXPECT_NE(waiting->thread.load(), blocker->thread.load());
    const std::string report = "task_processor (stuck_pool): all threads are busy for long time.";
    EXPECT_TRUE(anomalies.contains(report));

    // A restarted grace period silences the check that submissions run.
    clock.set(start + 300 * units_per_second);
    // Moves the start of the 180 s grace period to 300 s. The submissions at 410 s are only 110 s
    // into it, although the last extraction was 189 s ago.
    processor->restart_check_grace();
    clock.set(start + 410 * units_per_second);
    const auto first_queued = std::make_shared<gate_state>();
    const auto second_queued = std::make_shared<gate_state>();
    processor->submit(make_task("first queued", gated(first_queued)), false);
    // Submitted while the first one already waits, so a check run by this submission would find a
    // queue that is not empty.
    processor->submit(make_task("second queued", gated(second_queued)), false);
    EXPECT_TRUE(first_queued->entered.still_unset_after(200));

    // After it, a submission to the busy pool runs the check itself: the stall is not
    // reported again, but a third worker comes, 60 s or more after the second.
    clock.set(start + 490 * units_per_second);
    times.add(100, 900);
    const auto third_queued = std::make_shared<gate_state>();
    // By now 190 s have passed since the grace restarted, the front task is 80 s old and the last
    // extraction 269 s, so the pool counts as stalled again. The second worker came at 221 s,
    // which makes another one due.
    processor->submit(make_task("third queued", gated(third_queued)), false);
    // The new worker takes the front of the queue, which is the first queued task and not the one
    // just submitted. Its id must differ from both held workers.
    ASSERT_TRUE(first_queued->entered.wait(5000));
    EXPECT_NE(first_queued->thread.load(), waiting->thread.load());
    EXPECT_NE(first_queued->thread.load(), blocker->thread.load());
    const std::vector<std::string> texts = anomalies.texts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), report), 1) << "once per process";

    // Includes the gates of the two tasks still queued, so that neither body can hold up the stop
    // if it begins.
    for (const auto& gate : {blocker, waiting, first_queued, second_queued, third_queued}) {
        gate->open.set();
    }
    EXPECT_TRUE(processor->stop_and_wait(test_support::hang_bound(duration::from_seconds(5))));
}

} // namespace
} // namespace zel::tasklib
