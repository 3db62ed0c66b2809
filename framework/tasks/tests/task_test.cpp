// Tasks and their runs: results, names, failure records and log lines, owners, ended states,
// impersonation, statistics.
#include "log_capture.h"
#include "task_test_support.h"
#include "task_hang_bound.h"

#include "framework/core/tests/anomaly_recorder.h"
#include "framework/core/tests/test_threads.h"

#include "framework/tasks/cancellation/canceled_exception.h"
#include "framework/tasks/task/failure_hook.h"
#include "framework/tasks/task/failure_log.h"
#include "framework/tasks/task/impersonation_check.h"
#include "framework/tasks/task/live_objects.h"
#include "framework/tasks/task/task_ended_state.h"
#include "framework/tasks/task/task_with_proc.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <stdexcept>

namespace zel::tasklib {
namespace {

using test_support::background_call;
using test_support::log_capture;
using test_support::test_event;

// A task whose failures a test records directly.
class probe_task final : public basic_task {
public:
    explicit probe_task(std::string name) : basic_task(std::move(name)) {}
    // Reaches record_failure without a run, so a test can record more than one failure on the same
    // task and can do so while its name is still empty.
    void fail_now(std::exception_ptr failure) { record_failure(failure); }

private:
    void body() override {}
};

// Counts overlapping matches too, because the search resumes one character after the last hit:
// "aa" is found twice in "aaa".
size_t count_of(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

TEST(task, runs_once_and_keeps_its_value) {
    int runs = 0;
    // The value depends on the run count: one run gives 1 * 42 = 42, while a second run of the
    // body would give 84 and fail the value check as well as the count.
    const auto task = make_task("answer", [&] { return ++runs * 42; });
    EXPECT_FALSE(task->has_value());
    // Reading the value before the run throws instead of handing out a default one.
    EXPECT_THROW(task->value(), exceptions::fatal);
    // With true the run does its own marking, so the task is started and ended when the call
    // returns. run_as_worker passes false and does the marking around the run itself.
    task->run(true);
    task->run(true);
    EXPECT_EQ(runs, 1) << "a runnable runs at most once";
    ASSERT_TRUE(task->has_value());
    EXPECT_EQ(task->value(), 42);
    EXPECT_TRUE(task->is_ended());
    EXPECT_TRUE(task->is_started());
    EXPECT_FALSE(task->is_running());
    EXPECT_EQ(task->kind(), runnable_kind::task);
    EXPECT_EQ(task->interface_version(), 6);
    EXPECT_NE(task->origin_module(), nullptr);
    EXPECT_EQ(task->failure(), nullptr);

    // A body that returns nothing still counts as having a value once it has ended well, so
    // has_value works as a success test for both sorts of task.
    const auto nothing = make_task("void", [] {});
    nothing->run(true);
    EXPECT_TRUE(nothing->has_value());
}

// A task without a result side, as the scheduler's own run tasks are.
class plain_task final : public basic_task {
public:
    plain_task() : basic_task("plain") {}

private:
    void body() override {}
};

TEST(task, a_plain_task_reference_casts_back_to_its_value_task_of_the_same_result_type_only) {
    const auto counting = make_task("count", [] { return 7; });
    const std::shared_ptr<task_ifc> counting_ref = counting;
    counting_ref->run(true);
    const auto as_int = task_cast_to_value_task<int>(counting_ref);
    // Both pointers must lead to the same object: the cast gives another view of the task, not a
    // copy of it.
    ASSERT_EQ(as_int, counting);
    EXPECT_EQ(as_int->value(), 7);
    // Without a template argument the cast asks for a task with no result, as the "do" task below
    // shows, so a task that returns int does not match.
    EXPECT_EQ(task_cast_to_value_task(counting_ref), nullptr) << "another result type";

    const auto doing = make_task("do", [] {});
    EXPECT_EQ(task_cast_to_value_task(doing->as_task()), doing);
    EXPECT_EQ(task_cast_to_value_task<int>(doing->as_task()), nullptr);

    EXPECT_EQ(task_cast_to_value_task(std::make_shared<plain_task>()->as_task()), nullptr) << "no result side";
    // An empty reference is accepted and gives an empty result, so callers need no null check
    // before the cast.
    EXPECT_EQ(task_cast_to_value_task(std::shared_ptr<task_ifc>()), nullptr);
}

// The failures cover a cancellation, another exception class, a thrown int and no failure. The int
// matters because a test that catches just std::exception would let it escape, and the null
// pointer because it must not be rethrown.
TEST(task, is_canceled_tells_a_cancellation_from_other_failures_and_from_none) {
    struct {
        const char* what;
        std::exception_ptr failure;
        bool expected;
    } const cases[] = {
        {"canceled_exception", std::make_exception_ptr(canceled_exception()), true},
        {"another failure", std::make_exception_ptr(std::runtime_error("x")), false},
        {"not an exception class", std::make_exception_ptr(42), false},
        {"no failure (a task that ended well)", nullptr, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(detail::is_canceled(c.failure), c.expected) << c.what;
    }
}

// Each row throws from a task body and then lets the task go without looking at its failure. That
// should give two lines: an info line when the body fails and an error line when the task is
// destroyed. A cancellation should give neither, though the failure is still kept in the task.
TEST(task, failures_are_logged_by_kind_and_once_more_without_a_caller_check) {
    const struct {
        const char* name;
        std::function<void()> body;
        const char* failure_line;  // null: no line at all
        const char* description;
    } rows[] = {
        {"std failure", [] { throw std::runtime_error("disk full"); }, "'std failure' task failed.", "disk full"},
        {"zel failure", [] { throw exceptions::error(5, "denied"); }, "'zel failure' task failed.", "denied"},
        {"odd failure", [] { throw 7; }, "'odd failure' task failed.", "unknown exception"},
        {"cancelled", [] { throw canceled_exception(); }, nullptr, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The capture is made before the task and outlives it, since the second line is written
        // when the inner block releases the task. Reading the text inside that block would miss
        // it.
        const log_capture log;
        {
            auto task = make_task(row.name, row.body);
            task->run(true);
            EXPECT_NE(task->failure(), nullptr) << "the failure is kept";
            EXPECT_TRUE(task->is_ended());
        }
        const std::string text = log.text();
        // For a cancellation not even the task's name may show up in the log, whatever the wording
        // of the line.
        if (row.failure_line == nullptr) {
            EXPECT_EQ(text.find(row.name), std::string::npos) << text;
            continue;
        }
        // The "] " in front ties the match to the start of a message, directly after the bracketed
        // header of the log line.
        const size_t at = text.find(std::string("] ") + row.failure_line);
        ASSERT_NE(at, std::string::npos) << text;
        // Searches backwards from the message for the header with its level and area, which stands
        // before the text.
        EXPECT_NE(text.rfind("[info   ] [tasks      ]", at), std::string::npos) << text;
        // Drops the full stop and appends the rest: "'std failure' task failed." becomes "'std
        // failure' task failed without a caller check." The first line cannot match this by
        // mistake, as it has the full stop where this one goes on.
        const std::string unchecked = std::string(row.failure_line, std::strlen(row.failure_line) - 1) +
                                      " without a caller check.";
        const size_t later = text.find(unchecked);
        ASSERT_NE(later, std::string::npos) << "logged again when the task goes: " << text;
        EXPECT_NE(text.rfind("[error  ] [tasks      ]", later), std::string::npos) << text;
        // The description belongs to both lines, so exactly two hits show that neither is missing
        // and that no third one was written.
        EXPECT_EQ(count_of(text, row.description), 2u) << text;
    }
}

TEST(task, a_task_without_a_name_fails_under_its_type_name) {
    const log_capture log;
    {
        const auto task = make_task("", [] { throw std::runtime_error("nameless"); });
        task->run(true);
        // rfind with position 0 can match at the very start alone, which makes this a prefix test.
        // The rest of the type name holds the lambda's type and is left open.
        EXPECT_EQ(task->name().rfind("class zel::tasklib::task_with_proc<", 0), 0u) << task->name();
    }
    EXPECT_NE(log.text().find("'class zel::tasklib::task_with_proc<"), std::string::npos) << log.text();
    EXPECT_EQ(log.text().find("Unnamed"), std::string::npos);

    // Only a runnable whose name is still empty when a failure is recorded is "Unnamed".
    const log_capture unnamed_log;
    // Built directly and not run, so the name is still empty when the failure is recorded. The
    // make_task case above had its type name to fall back on.
    const auto unnamed = std::make_shared<probe_task>("");
    unnamed->fail_now(std::make_exception_ptr(std::runtime_error("first")));
    unnamed->fail_now(std::make_exception_ptr(std::runtime_error("second")));
    // With the caller check done, the task's destruction has no unchecked failure left to report.
    unnamed->set_caller_check_done();
    EXPECT_NE(unnamed_log.text().find("Unnamed task failed."), std::string::npos) << unnamed_log.text();
    try {
        std::rethrow_exception(unnamed->failure());
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "first") << "the first failure wins";
    }
}

// The hook sees the failed runnable and its exception, and the ordinary log must then stay free of
// the task's name.
TEST(task, a_failure_hook_takes_failures_instead_of_the_log) {
    std::string seen;
    // The hook holds a reference to the local string, so it has to be taken out again before this
    // test returns.
    the_failure_hook().install([&](runnable& failed, const std::exception_ptr& failure) {
        try {
            // An exception_ptr cannot be read directly; rethrowing it is the way to get at the
            // message.
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            seen = failed.name() + ": " + e.what();
        }
    });
    const log_capture log;
    auto task = make_task("hooked", [] { throw std::runtime_error("broken"); });
    task->run(true);
    // The task is destroyed after the hook has been removed, so the check is marked done first to
    // keep its end from reporting an unchecked failure.
    task->set_caller_check_done();
    the_failure_hook().install(nullptr);
    EXPECT_EQ(seen, "hooked: broken");
    EXPECT_EQ(log.text().find("hooked"), std::string::npos) << log.text();
}

TEST(task, a_body_that_throws_still_adds_its_run_statistics) {
    auto task = make_task("throws", [] { throw std::runtime_error("x"); });
    task->set_caller_check_done();
    task->run(true);
    const run_statistics once = task->get_run_statistics();
    EXPECT_EQ(once.run_count, 1);
    // Zero is allowed here, as a body this short may take less time than the clocks can show.
    EXPECT_GE(once.elapsed_ns, 0);
    EXPECT_GE(once.kernel_time + once.user_time, 0);

    // Made-up samples give exact sums, which a real run cannot. Start stays at its defaults, so
    // one pair adds 1000 ns elapsed, 20 kernel and 30 user, and two pairs add 2000, 40 and 60.
    statistics_sample start;
    statistics_sample end;
    end.steady_ns = 1000;
    end.kernel_time = 20;
    end.user_time = 30;
    // Clears what the real run above has added; otherwise the run count would end at 3 and the
    // times would not be exact.
    task->set_run_statistics(run_statistics{});
    task->add_run_statistics(start, end);
    task->add_run_statistics(start, end);
    const run_statistics twice = task->get_run_statistics();
    EXPECT_EQ(twice.run_count, 2);
    EXPECT_EQ(twice.elapsed_ns, 2000);
    EXPECT_EQ(twice.kernel_time, 40);
    EXPECT_EQ(twice.user_time, 60);
}

// Setting the same owner twice is harmless, while a second live owner is refused and leaves the
// first in place. take_owner hands the owner back and clears it in one step, after which another
// may be set.
TEST(task, one_owner_at_a_time) {
    const auto task = make_task("owned", [] {});
    const auto first = std::make_shared<test_support::test_owner>();
    const auto second = std::make_shared<test_support::test_owner>();
    task->set_owner(first);
    EXPECT_NO_THROW(task->set_owner(first)) << "the same owner again";
    try {
        task->set_owner(second);
        FAIL() << "a second live owner was accepted";
    } catch (const task_is_already_submitted& e) {
        EXPECT_STREQ(e.what(), "The task was already submitted.");
        EXPECT_EQ(e.code(), -1);
    }
    EXPECT_EQ(task->owner(), first);
    EXPECT_EQ(task->take_owner(), first);
    EXPECT_EQ(task->owner(), nullptr);
    task->set_owner(second);
    {
        auto gone = std::make_shared<test_support::test_owner>();
        const auto other = make_task("other", [] {});
        other->set_owner(gone);
        // Drops the last reference to the owner. The task does not keep its owner alive, so from
        // here on it counts as having none.
        gone.reset();
        EXPECT_NO_THROW(other->set_owner(second)) << "an owner that is gone does not count";
    }
    task->set_owner_value(77);
    EXPECT_EQ(task->owner_value(), 77u);
    // Claims the run: the first call gets true and later ones false. run_as_worker relies on this
    // to keep two runners from running the same task.
    EXPECT_TRUE(task->mark_started());
    EXPECT_FALSE(task->mark_started()) << "only the first caller may run it";
}

TEST(task, zero_waits_and_waits_from_the_runner_never_block) {
    const auto task = make_task("patient", [] {});
    // The task is not started, so a wait that blocked would have nothing to end it. Zero and
    // negative times just ask for the present state.
    EXPECT_FALSE(task->wait_for_end(duration::from_microseconds(0)));
    EXPECT_FALSE(task->wait_for_end(duration::from_microseconds(-1)));
    // Starts as true so that the check below fails if the body's wait does not get to store its
    // answer.
    bool from_inside = true;
    // Declared before the task is made because the body needs the pointer to its own task. It is
    // captured by reference, so the task does not hold itself alive.
    std::shared_ptr<basic_task> self_waiting;
    // The task cannot end until this body returns, so an unlimited wait that really blocked here
    // would be a deadlock. run_as_worker names its thread as the runner before the body starts,
    // which makes this a wait from the runner.
    self_waiting = make_task("waits for itself", [&] { from_inside = self_waiting->wait_for_end(duration::unlimited()); });
    background_call worker([&] { test_support::run_as_worker(self_waiting); });
    EXPECT_TRUE(worker.finished_within(5000));
    EXPECT_FALSE(from_inside) << "the runner learns at once that the task has not ended";
    EXPECT_TRUE(self_waiting->is_ended());
}

// Follows the last reference through the runner: the body is held at an event, the test keeps just
// a weak pointer and the ended state, and when the end is signalled the weak pointer must already
// be expired.
TEST(task, the_end_is_signalled_only_after_the_runner_let_the_task_go) {
    const test_event may_finish;
    auto task = make_task("let go", [&] { may_finish.wait(5000); });
    const std::weak_ptr<basic_task> weak = task;
    // Taken before the task is moved away. The state is an object of its own and can be waited on
    // after the task is gone.
    const std::shared_ptr<ended_state_ifc> ended = task->ended_state();
    // Moves the test's reference into the closure, and the mutable lambda moves it on into
    // run_as_worker. A copy left in either place would keep the task alive and the weak pointer
    // valid after the end.
    background_call worker([handed = std::shared_ptr<task_ifc>(std::move(task))]() mutable {
        test_support::run_as_worker(std::move(handed));
    });
    EXPECT_FALSE(ended->wait(duration::from_milliseconds(200)));
    may_finish.set();
    ASSERT_TRUE(ended->wait(test_support::hang_bound(duration::from_seconds(5))));
    EXPECT_TRUE(weak.expired()) << "nobody held the task any more when its end was signalled";
    EXPECT_TRUE(worker.finished_within(2000));
}

// Thread routine that lives until the gate opens, or for five seconds at most, and then exits
// without marking any end.
DWORD WINAPI wait_for_gate(void* gate) {
    return static_cast<const test_event*>(gate)->wait(5000) ? 0 : 1;
}

// The wait begins before a runner is known. Naming one must make the waiter watch that thread too,
// and the thread then exits without mark_ended, so nothing but its death can end the wait.
TEST(task_ended_state, the_runners_death_ends_the_wait) {
    const auto ended = detail::make_task_ended_state();
    EXPECT_FALSE(ended->runner_died());
    const test_event may_exit;
    HANDLE runner = CreateThread(nullptr, 0, &wait_for_gate, const_cast<test_event*>(&may_exit), 0, nullptr);
    ASSERT_NE(runner, nullptr);
    // Takes over the handle from CreateThread. The raw value is used again for GetThreadId below,
    // which is fine as long as this object keeps the handle open.
    const win::shared_handle runner_handle{win::unique_handle(runner)};
    bool waited = false;
    background_call waiter([&] { waited = ended->wait(duration::unlimited()); });
    EXPECT_TRUE(waiter.still_running_after(200));
    ended->set_runner(GetThreadId(runner), runner_handle);
    EXPECT_TRUE(waiter.still_running_after(200)) << "the waiter looks again, now also at the runner";
    EXPECT_EQ(ended->runner_thread(), runner_handle);
    may_exit.set();
    EXPECT_TRUE(waiter.finished_within(5000));
    EXPECT_TRUE(waited);
    EXPECT_TRUE(ended->is_ended()) << "a dead runner counts as ended";
    EXPECT_TRUE(ended->runner_died());
    // A mark that comes after the runner's death still wins: the state remains ended but no longer
    // counts as died.
    ended->mark_ended();
    EXPECT_FALSE(ended->runner_died()) << "marked: not died";
}

TEST(task_ended_state, is_ended_follows_replaced_states) {
    const auto task = make_task("replaced", [] {});
    task->run(true);
    EXPECT_TRUE(task->is_ended());
    const auto fresh = detail::make_task_ended_state();
    // is_ended must answer from the state the task holds now and not from its earlier run, so the
    // fresh state makes the finished task look unfinished until that state is marked.
    task->replace_ended_state(fresh);
    EXPECT_FALSE(task->is_ended());
    fresh->mark_ended();
    EXPECT_TRUE(task->is_ended());
    EXPECT_TRUE(task->wait_for_end(test_support::hang_bound(duration::from_seconds(1))));
}

// Both bodies leave an impersonation token on the thread. The first one's name appears in the
// report with "::" written as "."; the second task has another name and still adds no report, so
// the limit is not kept per name.
TEST(impersonation, a_task_that_leaves_its_thread_impersonating_is_reverted_and_reported_once) {
    const test_support::anomaly_recorder anomalies;
    std::atomic<int> impersonated{0};
    // Counts the calls that succeeded. Without the check for 2 below, a refused ImpersonateSelf
    // would leave no token and look like a successful revert.
    const auto impersonating = [&] { impersonated += ImpersonateSelf(SecurityImpersonation) ? 1 : 0; };
    bool token_after = true;
    // Runs on a thread of its own, so that a token left behind would not stay on the test's main
    // thread.
    background_call thread([&] {
        make_task("zel::app::copy_job", impersonating)->run(true);
        make_task("second", impersonating)->run(true);
        HANDLE token = nullptr;
        // OpenThreadToken fails when the thread has no impersonation token, and that failure is
        // the sign that the thread was reverted.
        token_after = OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, FALSE, &token) != FALSE;
        if (token_after) {
            CloseHandle(token);
        }
    });
    ASSERT_TRUE(thread.finished_within(5000));
    ASSERT_EQ(impersonated.load(), 2);
    EXPECT_FALSE(token_after) << "reverted";
    EXPECT_EQ(anomalies.texts(), (std::vector<std::string>{"Still Impersonated-zel.app.copy_job"}));
}

TEST(impersonation, a_thread_already_impersonating_is_left_alone) {
    const test_support::anomaly_recorder anomalies;
    // Starts as false, so the early return after a failed ImpersonateSelf makes the test fail
    // instead of passing without having tried anything.
    bool token_after = false;
    background_call thread([&] {
        if (!ImpersonateSelf(SecurityImpersonation)) {
            return;
        }
        make_task("guest", [] {})->run(true);
        HANDLE token = nullptr;
        token_after = OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, FALSE, &token) != FALSE;
        if (token_after) {
            CloseHandle(token);
        }
        // The task has left the token in place, as it should, so the thread removes its own
        // impersonation here.
        RevertToSelf();
    });
    ASSERT_TRUE(thread.finished_within(5000));
    EXPECT_TRUE(token_after);
    EXPECT_TRUE(anomalies.texts().empty());
}

TEST(impersonation, report_texts) {
    // The words "class" and "struct" are cut wherever they occur and "::" becomes ".". The space
    // after a cut word stays, hence "- a.b". In "classic::structure" the cuts leave "ic" and
    // "ure", which gives "ic.ure". An empty name adds no dash.
    const struct {
        const char* name;
        const char* expected;
    } rows[] = {
        {"", "Still Impersonated"},
        {"class zel::tasklib::task_with_proc<void, x>", "Still Impersonated- zel.tasklib.task_with_proc<void, x>"},
        {"struct a::b", "Still Impersonated- a.b"},
        {"classic::structure", "Still Impersonated-ic.ure"},
        {"copy", "Still Impersonated-copy"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(detail::impersonation_report_text(row.name), row.expected) << row.name;
    }
}

TEST(task, runnables_and_ended_states_do_not_outlive_their_tasks) {
    // The counters cover the whole process, so the test compares with the values before the loop
    // and does not expect zero.
    const int32_t runnables = detail::live_runnables();
    const int32_t ended_states = detail::live_ended_states();
    for (int i = 0; i < 50; ++i) {
        auto task = make_task("short", [i] { return i; });
        // Even numbers are run and odd ones cancelled without a run, 25 tasks each way, so a leak
        // on either path would show in the counts.
        if (i % 2 == 0) {
            task->run(true);
        } else {
            task->cancel();
        }
    }
    EXPECT_EQ(detail::live_runnables(), runnables);
    EXPECT_EQ(detail::live_ended_states(), ended_states);
}

} // namespace
} // namespace zel::tasklib
