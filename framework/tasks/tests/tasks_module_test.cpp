// The tasks module: the services it hands out and their versions, close, the task checker's
// decision and inputs, and a close that a stuck task cannot hold up.
#include "pool_test_support.h"
#include "task_hang_bound.h"

#include "framework/core/tests/anomaly_recorder.h"
#include "framework/core/exceptions/exceptions.h"
#include "framework/core/modules/wrong_ifc_version.h"
#include "framework/tasks/accounting/performance_logger_storage.h"
#include "framework/tasks/module/task_checker.h"
#include "framework/tasks/task/task_with_proc.h"
#include "framework/tasks/module/tasks_module_impl.h"
#include "framework/tasks/pools/thread_policies.h"
#include "framework/tasks/threads/teardown_budget.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace zel::tasklib {
namespace {

using test_support::test_event;

// One minute in ticks of 100 ns: 60 s * 10,000,000 ticks per second.
constexpr int64_t minute_ticks = 600'000'000;

TEST(TasksModule, HandsOutThePoolsAndTheSchedulerWithTheirVersions) {
    const std::shared_ptr<tasks_core_module> module = detail::tasks_module_interface::get();
    EXPECT_EQ(module->interface_version(), 6);

    struct pool_case {
        std::shared_ptr<task_processor_ifc> processor;
        const char* name;
    };
    const pool_case pools[] = {
        {get_task_processor(), "global_task_proc"},
        {get_low_priority_task_processor(), "low_priority_task_proc"},
        {get_background_task_processor(), "background_task_proc"},
    };
    for (const pool_case& pool : pools) {
        ASSERT_TRUE(pool.processor) << pool.name;
        EXPECT_EQ(pool.processor->interface_version(), 4) << pool.name;
        // The interface pointer is cast to the concrete pool to read its name, which shows that
        // each getter returns its own pool and not one shared by two getters.
        const auto* concrete = dynamic_cast<task_processor*>(pool.processor.get());
        ASSERT_NE(concrete, nullptr) << pool.name;
        EXPECT_EQ(concrete->name(), pool.name);
    }
    EXPECT_EQ(get_task_processor(), module->global_processor());

    const std::shared_ptr<task_scheduler_ifc> scheduler = get_task_scheduler();
    ASSERT_TRUE(scheduler);
    EXPECT_EQ(scheduler->interface_version(), 8);
    EXPECT_EQ(scheduler, module->scheduler());
    // create_scheduler makes a separate scheduler, while scheduler() keeps handing out the shared
    // one.
    EXPECT_NE(module->create_scheduler(), scheduler);

    EXPECT_EQ(performance_logger::performance_logger_storage_interface::get()->interface_version(), 3);
    EXPECT_EQ(detail::std_priority_thread_policy().interface_version(), 8);
    EXPECT_EQ(detail::std_priority_thread_policy().get_max_threads(), 30u);
    EXPECT_EQ(detail::low_priority_thread_policy().get_max_threads(), 20u);
    EXPECT_EQ(detail::background_priority_thread_policy().get_max_threads(), 20u);
}

TEST(TasksModule, TheProcessTaskRunsOnTheGlobalPool) {
    // The body returns the description of the thread it runs on. The expected text joins the
    // pool's name and the task's name, so it proves both where the task ran and that the worker
    // was labelled before the body started.
    const auto task = make_task("through the module", [] { return test_support::read_thread_description(); });
    get_task_processor()->submit(task, false);
    ASSERT_TRUE(task->wait_for_end(test_support::hang_bound(duration::from_seconds(5))));
    EXPECT_EQ(task->value(), L"global_task_proc - through the module");
}

// Differs from the real scheduler in nothing but the version, 7 instead of 8, so a refusal can
// come from the version check alone.
class old_scheduler final : public task_scheduler {
public:
    int32_t interface_version() const override { return 7; }
};

// The same for the pool: version 3, where the current processors report 4.
class old_processor final : public task_processor {
public:
    old_processor()
        : task_processor(std::make_shared<valued_thread_policy>(test_support::quick_policy_values()), "old") {}
    int32_t interface_version() const override { return 3; }
};

TEST(TasksModule, AnotherInterfaceVersionIsRefused) {
    const old_scheduler scheduler;
    try {
        detail::check_scheduler_version(scheduler);
        ADD_FAILURE() << "version 7 accepted";
    } catch (const WrongIfcVersion& e) {
        EXPECT_NE(std::string(e.what()).find("task_scheduler_ifc"), std::string::npos) << e.what();
    }
    const auto processor = std::make_shared<old_processor>();
    EXPECT_THROW(detail::check_processor_version(*processor), WrongIfcVersion);
    // The counter-check: a scheduler of the current version must pass, or a check that refuses
    // everything would pass this test too.
    EXPECT_NO_THROW(detail::check_scheduler_version(*make_task_scheduler()));
}

// Shortens the close budget to 300 ms, so tests that close a module over something stuck finish
// quickly. The other settings keep their defaults until a test changes them.
detail::tasks_module_settings quiet_settings() {
    detail::tasks_module_settings settings;
    settings.close_budget = duration::from_milliseconds(300);
    return settings;
}

TEST(TasksModule, AfterCloseThePoolsAndTheSchedulerAreRefused) {
    // A module of its own, because closing the shared one would leave later tests in this process
    // without pools.
    const auto module = std::make_shared<detail::tasks_module_impl>(quiet_settings());
    module->close();
    // True for an exceptions::error with exactly this text. A call that returns normally, or an
    // error with another message, gives false.
    const auto refused = [](auto call) {
        try {
            call();
        } catch (const exceptions::error& e) {
            return std::string(e.what()) == "Task module is already closed";
        }
        return false;
    };
    EXPECT_TRUE(refused([&] { module->global_processor(); }));
    EXPECT_TRUE(refused([&] { module->low_priority_processor(); }));
    EXPECT_TRUE(refused([&] { module->background_processor(); }));
    EXPECT_TRUE(refused([&] { module->scheduler(); }));
    // Close refuses the module's shared services, but processors, schedulers and ended states made
    // on request are still handed out.
    EXPECT_TRUE(module->create_processor(std::make_shared<valued_thread_policy>(test_support::quick_policy_values()),
                                         "after close"));
    EXPECT_TRUE(module->create_scheduler());
    const auto ended = module->new_ended_state();
    ASSERT_TRUE(ended);
    EXPECT_FALSE(ended->is_ended());
}

struct round_case {
    const char* what;
    // In the rows below the order is: debugger attached, time now, start time, time since the last
    // wake-up, which is empty when unknown.
    detail::checker_inputs inputs;
    detail::checker_round expected;
};

TEST(TaskChecker, DecisionTable) {
    using detail::checker_round;
    const detail::checker_timing timing;  // 180 s period, 5 min start delay
    const int64_t start = 1000 * minute_ticks;
    // Six minutes after the start is past the five-minute delay, so rows that use it are decided
    // by their other inputs.
    const int64_t after_start = start + 6 * minute_ticks;
    const duration long_awake = duration::from_seconds(3600);
    // Both limits are inclusive. At exactly 5 minutes after the start the round runs, and one tick
    // earlier it is skipped; a wake-up 180 s ago is enough, and 179 s is not. A wake-up in the
    // future gives a negative time, which is below 180 s and so counts as recent.
    const round_case cases[] = {
        {"due", {false, after_start, start, long_awake}, checker_round::check},
        {"debugger attached", {true, after_start, start, long_awake}, checker_round::skip_debugger},
        {"within the start delay", {false, start + 5 * minute_ticks - 1, start, long_awake},
         checker_round::skip_start_delay},
        {"start delay just over", {false, start + 5 * minute_ticks, start, long_awake}, checker_round::check},
        {"first wake-up after start (3 min)", {false, start + 3 * minute_ticks, start, long_awake},
         checker_round::skip_start_delay},
        {"wake time unknown (Wine)", {false, after_start, start, std::nullopt}, checker_round::skip_wake_unknown},
        {"woken 179 s ago", {false, after_start, start, duration::from_seconds(179)}, checker_round::skip_recent_wake},
        {"woken 180 s ago", {false, after_start, start, duration::from_seconds(180)}, checker_round::check},
        {"wake in the future", {false, after_start, start, duration::from_seconds(-5)}, checker_round::skip_recent_wake},
        {"start near never", {false, after_start, unbiased_clock::never - 1, long_awake},
         checker_round::skip_start_delay},
    };
    for (const round_case& c : cases) {
        EXPECT_EQ(detail::decide_checker_round(c.inputs, timing), c.expected) << c.what;
    }
}

// The result is the tick count in microseconds minus the wake time in microseconds. First row:
// 10,000 ms is 10,000,000 and 50,000,000 units of 100 ns are 5,000,000, which leaves 5,000,000.
// Third row: 1,000,000 minus 2,000,000 gives -1,000,000. In the last row the milliseconds are
// limited to INT64_MAX / 1000 before the multiplication, so the product cannot overflow.
TEST(TaskChecker, TimeSinceWakeTable) {
    struct wake_case {
        uint64_t tick_ms;
        uint64_t wake_100ns;
        int64_t expected_us;
    };
    const wake_case cases[] = {
        {10'000, 50'000'000, 5'000'000},            // 10 s up, woken at 5 s
        {10'000, 0, 10'000'000},                    // never slept
        {1'000, 20'000'000, -1'000'000},            // wake after now: negative, never "long ago"
        {~uint64_t{0}, 0, (INT64_MAX / 1000) * 1000},  // tick count beyond the range: clamped
    };
    for (const wake_case& c : cases) {
        const duration since = detail::time_since_wake_from(c.tick_ms, c.wake_100ns);
        // Even the clamped value is an ordinary finite duration and must not turn into the
        // unlimited one.
        EXPECT_FALSE(since.infinite);
        EXPECT_EQ(since.microseconds, c.expected_us) << c.tick_ms << " " << c.wake_100ns;
    }
}

bool running_under_wine() {
    // Wine's ntdll exports this function and the Windows one does not. The library is loaded in
    // every process, so looking up its handle is enough.
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

TEST(TaskChecker, UnreadableWakeTimeSkipsTheRound) {
    uint64_t wake = 0;
    const LONG status = detail::read_last_wake_time(wake);
    duration since_wake;
    const bool readable = unbiased_time_since_wake(since_wake);
    if (running_under_wine()) {
        EXPECT_EQ(static_cast<ULONG>(status), 0xC0000002u);  // STATUS_NOT_IMPLEMENTED
        EXPECT_FALSE(readable);
        EXPECT_FALSE(detail::checker_sources::default_time_since_wake().has_value());
    } else {
        // On Windows the test does not demand that the call succeeds, just that the duration
        // counts as readable exactly when the status is 0.
        EXPECT_EQ(readable, status == 0);
    }
}

// Sources of the checker in a module under test: counted, signalling after a few rounds.
struct checker_probe {
    // The sources are plain functions with no object behind them, so the counter and the event are
    // static and each case has to set them up anew.
    static inline std::atomic<int> rounds{0};
    static inline test_event* third_round = nullptr;

    static bool no_debugger() { return false; }
    static void count() {
        // Signals at exactly the third call; later rounds go on counting without setting the event
        // again. The pointer is null when no case is running.
        if (++rounds == 3 && third_round != nullptr) {
            third_round->set();
        }
    }
    static std::optional<duration> awake_long() {
        count();
        return duration::from_seconds(3600);
    }
    static std::optional<duration> unknown() {
        count();
        return std::nullopt;
    }
};

struct checker_run_case {
    const char* what;
    std::optional<duration> (*since_wake)();
    bool checks_expected;
};

TEST(TaskChecker, RunsItsRoundsWithInjectedTiming) {
    const checker_run_case cases[] = {
        {"awake for an hour: checks run", &checker_probe::awake_long, true},
        {"wake time unknown: every round skipped", &checker_probe::unknown, false},
    };
    for (const checker_run_case& c : cases) {
        test_event third_round;
        // The probe is set up before the module is made, because with a zero start delay its
        // checker may call the sources at once.
        checker_probe::rounds = 0;
        checker_probe::third_round = &third_round;
        detail::tasks_module_settings settings = quiet_settings();
        // A period of 20 ms and no start delay replace the 180 s and 5 minutes of the defaults, so
        // three rounds fit easily into the five-second wait.
        settings.checker.period = duration::from_milliseconds(20);
        settings.checker.start_delay = duration::from_microseconds(0);
        settings.sources.debugger_present = &checker_probe::no_debugger;
        settings.sources.time_since_wake = c.since_wake;
        auto module = std::make_shared<detail::tasks_module_impl>(settings);
        EXPECT_TRUE(third_round.wait(5000)) << c.what;
        // The event is set from inside the third round, which may not be in the module's count
        // yet. Two rounds are certain.
        EXPECT_GE(module->checker_rounds(), 2u) << c.what;
        EXPECT_EQ(module->checker_checks() > 0, c.checks_expected) << c.what;
        // The module goes before the pointer is cleared and before the event leaves its scope, so
        // that its checker is no longer using either.
        module.reset();  // cancels the checker in its sleep first
        checker_probe::third_round = nullptr;
    }
}

// A checker source that reports its thread and hangs (until released), as a stuck call would.
struct stuck_checker {
    static inline test_support::gate_state* gate = nullptr;

    // Stores the thread before it signals entered, so a test that has waited for entered can read
    // the thread's id. The 10 s limit lets the thread go on even if the gate is not opened.
    static bool hanging_debugger_probe() {
        gate->thread = GetCurrentThreadId();
        gate->entered.set();
        gate->open.wait(10000);
        return false;
    }
};

// The close runs on a second thread, where it can be timed. It should give up after about 300 ms;
// a join that really waited for the checker would take up to the probe's 10 s and miss the 3 s
// limit. The anomaly text shows that the checker was left behind and had not simply ended.
TEST(TasksModule, ACheckerStuckInItsRoundIsLeftBehindWithinTheCloseBudget) {
    test_support::gate_state gate;
    stuck_checker::gate = &gate;
    detail::tasks_module_settings settings = quiet_settings();
    settings.checker.period = duration::from_milliseconds(20);
    settings.checker.start_delay = duration::from_microseconds(0);
    settings.sources.debugger_present = &stuck_checker::hanging_debugger_probe;
    auto module = std::make_shared<detail::tasks_module_impl>(settings);
    // Makes sure the checker is inside the hanging call before the close starts; a checker still
    // asleep could be cancelled normally.
    ASSERT_TRUE(gate.entered.wait(5000));

    const test_support::anomaly_recorder anomalies;
    {
        test_support::background_call destroy([&module] { module.reset(); });
        // The checker is held until the gate opens: the join gives up first, at the close budget.
        EXPECT_TRUE(destroy.finished_within(3000)) << "the checker's join waited for it";
        gate.open.set();  // the checker goes on without its module
    }
    EXPECT_TRUE(anomalies.contains("The task checker did not end in time."));
    // The gate is a local object that the left-behind thread still uses, so the test must see that
    // thread exit before it returns.
    EXPECT_TRUE(test_support::wait_for_thread_exits({gate.thread.load()}, 5000));
    stuck_checker::gate = nullptr;
}

TEST(TasksModule, CloseWithAStuckTaskEndsWithinItsBudget) {
    // The budget for waiting on workers is shared by the process. The call returns the old value,
    // which is put back at the end so that other tests keep theirs.
    const duration previous_budget = detail::set_worker_wait_budget_for_test(duration::from_milliseconds(300));
    auto module = std::make_shared<detail::tasks_module_impl>(quiet_settings());
    // Shared with the task's body, so the gate stays valid for as long as the worker left behind
    // still needs it.
    const auto gate = std::make_shared<test_support::gate_state>();
    // A body that ignores cancellation, as a call stuck in a pipe read would.
    module->global_processor()->submit(make_task("stuck", test_support::gated(gate)), false);
    // A task still in the queue would not hold up the close, so the test waits until a worker is
    // inside the body.
    ASSERT_TRUE(gate->entered.wait(5000));

    const test_support::anomaly_recorder anomalies;
    {
        // The task holds its worker until the gate opens: the close gives up first, at its budget.
        test_support::background_call close([&module] { module.reset(); });
        EXPECT_TRUE(close.finished_within(3000)) << "the close waited for the stuck task";
        // Opened after the close has been timed, so the worker was held during the whole
        // measurement and can now run to its end.
        gate->open.set();
    }
    // The report names the pool whose worker was stuck.
    EXPECT_TRUE(anomalies.contains("task_processor (global_task_proc): threads did not end in time."));

    EXPECT_TRUE(test_support::wait_for_thread_exits({gate->thread.load()}, 5000));
    detail::set_worker_wait_budget_for_test(previous_budget);
}

} // namespace
} // namespace zel::tasklib
