// Task processors at work: where and how a task runs, ended states, cancellation before and
// during a run, growth to the maximum and retirement, reuse of idle workers, the at-front rule,
// priorities around each task, refused and foreign tasks, and a processor released by its own
// task.
#include "log_capture.h"
#include "pool_test_support.h"
#include "task_test_support.h"
#include "task_hang_bound.h"

#include "framework/tasks/cancellation/canceled_exception.h"
#include "framework/tasks/task/failure_log.h"
#include "framework/tasks/task/task_with_proc.h"
#include "framework/tasks/cancellation/this_task.h"
#include "framework/tasks/threads/thread_registry.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace zel::tasklib {
namespace {

using test_support::background_call;
using test_support::body_record;
using test_support::gate_state;
using test_support::gated;
using test_support::log_capture;
using test_support::make_quick_processor;
using test_support::quick_policy_values;
using test_support::test_event;

// Every wait for a task, a worker or a processor: 5 s on a native machine, scaled; only a hang
// takes longer.
const duration hang_limit = test_support::hang_bound(duration::from_seconds(5));
// A gate the test always opens; the bound only ends a test that broke off, before its watchdog.
constexpr DWORD held_until_opened_ms = 120000;

// Changes only max_threads, so one gated task occupies the pool's ordinary capacity and later
// tasks can be observed while they wait in the queue. The other limits stay as the quick policy
// sets them; a test that has to hold the pool for long raises them itself.
thread_policy_values single_worker() {
    thread_policy_values values = quick_policy_values();
    values.max_threads = 1;
    return values;
}

// Waits for the end of a framework thread found by id (true when it is gone already).
bool thread_ended(DWORD id) {
    // The shared_ptr keeps the thread object alive while join waits, even if the worker leaves the
    // registry in the meantime.
    const std::shared_ptr<thread> found = the_thread_registry().find(id);
    return !found || found->join(hang_limit);
}

TEST(task_processor, a_task_runs_once_on_a_worker_described_by_pool_and_task_name) {
    const auto processor = make_quick_processor("quick_pool");
    body_record record;
    std::wstring description;
    // The body writes to locals of the test by reference. description is a plain string, so it may
    // be read only after wait_for_end has confirmed that the body is over.
    const auto task = make_task("describe", [&] {
        record.note();
        description = test_support::read_thread_description();
    });
    processor->submit(task, false);
    ASSERT_TRUE(task->wait_for_end(hang_limit));
    EXPECT_EQ(record.count.load(), 1);
    EXPECT_NE(record.thread.load(), GetCurrentThreadId());
    EXPECT_EQ(description, L"quick_pool - describe");
    EXPECT_TRUE(task->has_value());
    EXPECT_EQ(task->owner(), processor);
}

TEST(task_processor, run_here_owns_the_task_and_runs_it_on_the_calling_thread) {
    const auto processor = make_quick_processor("inline_pool");
    body_record record;
    const auto task = make_task("inline", [&] { record.note(); });
    // run_here comes back after the body has run, so the checks below need no wait.
    processor->run_here(task, true);
    EXPECT_EQ(record.count.load(), 1);
    EXPECT_EQ(record.thread.load(), GetCurrentThreadId());
    EXPECT_EQ(task->owner(), processor);
    EXPECT_TRUE(task->is_ended());

    const auto other = make_quick_processor("other_inline_pool");
    const auto foreign = make_task("foreign", [&] { record.note(); });
    other->submit(foreign, false);
    ASSERT_TRUE(foreign->wait_for_end(hang_limit));
    // The task has ended but still belongs to the other processor, and that alone makes run_here
    // throw. The count of 2 is one inline run plus one on the other pool's worker; the refused
    // call adds nothing.
    EXPECT_THROW(processor->run_here(foreign, true), task_is_already_submitted);
    EXPECT_EQ(record.count.load(), 2);
}

// Destroying the task's callable tells whether its ended state was marked already.
struct release_probe {
    // Must be set before the probe is destroyed, because the destructor dereferences it without a
    // check.
    std::shared_ptr<ended_state_ifc> ended;
    // Points at a local of the test, which therefore has to outlive the probe.
    std::atomic<int>* ended_at_release;
    ~release_probe() { *ended_at_release = ended->is_ended() ? 1 : 0; }
};

TEST(task_processor, the_ended_state_is_marked_only_after_the_worker_let_the_task_go) {
    const auto processor = make_quick_processor("release_pool");
    // Stays at -1 if the probe is never destroyed, so the 0 expected at the end proves two things:
    // the callable was destroyed, and the end was not yet marked at that moment.
    std::atomic<int> ended_at_release{-1};
    std::weak_ptr<task_ifc> weak;
    std::shared_ptr<ended_state_ifc> ended;
    // The body waits until this block has let its own references go, so that the worker holds
    // the last one; otherwise a quick run would leave the release to the block's end.
    const auto block_left = std::make_shared<test_event>();
    {
        auto probe = std::make_shared<release_probe>();
        probe->ended_at_release = &ended_at_release;
        // The callable holds its own copy of the probe. Once the block's reference is gone, the
        // probe lives exactly as long as the callable does.
        auto task = make_task("released", [probe, block_left] { block_left->wait(5000); });
        // Filled in only now because the state comes from the finished task. The probe keeps the
        // ended state and not the task: the task's callable owns the probe, so a task reference
        // here would form a cycle and nothing would be released.
        probe->ended = task->ended_state();
        ended = task->ended_state();
        weak = task;
        processor->submit(task, false);
    }
    block_left->set();
    // Waits on the ended state, since holding the task itself for wait_for_end would keep alive
    // the very object whose release is being checked.
    ASSERT_TRUE(ended->wait(hang_limit));
    EXPECT_TRUE(weak.expired()) << "the worker let the task go before marking its end";
    EXPECT_EQ(ended_at_release.load(), 0);
}

TEST(task_processor, a_task_cancelled_before_any_worker_took_it_runs_at_once_on_the_cancelling_thread) {
    const auto processor = make_quick_processor("cancel_pool", single_worker());
    const auto blocker = std::make_shared<gate_state>();
    processor->submit(make_task("blocker", gated(blocker)), false);
    // Once the blocker is inside its body it has left the queue and occupies the one worker, which
    // makes the count of 1 checked below exact.
    ASSERT_TRUE(blocker->entered.wait(5000));

    body_record record;
    bool saw_cancel = false;
    const auto queued = make_task("queued", [&] {
        record.note();
        saw_cancel = this_task::is_cancelled();
    });
    processor->submit(queued, false);
    ASSERT_EQ(processor->queued_task_count(), 1u);

    // The first cancel answers false, a repeated one true. The body runs inside this call on the
    // test thread, so the plain bool saw_cancel can be read straight afterwards.
    EXPECT_FALSE(queued->cancel());
    EXPECT_EQ(record.count.load(), 1);
    EXPECT_EQ(record.thread.load(), GetCurrentThreadId());
    EXPECT_TRUE(saw_cancel);
    EXPECT_TRUE(queued->is_ended()) << "ended when cancel returns";
    EXPECT_EQ(processor->queued_task_count(), 0u) << "it left the queue";
    EXPECT_TRUE(queued->cancel()) << "a second cancel changes nothing";

    blocker->open.set();
    EXPECT_TRUE(processor->stop_and_wait(hang_limit));
    // The freed worker had the chance to look at the queue again before the stop, and the
    // cancelled task still ran only once.
    EXPECT_EQ(record.count.load(), 1);
}

TEST(task_processor, cancel_wakes_a_worker_sleeping_inside_the_task) {
    const auto processor = make_quick_processor("sleep_pool");
    test_event entered;
    std::atomic<bool> left_by_cancel{false};
    const auto task = make_task("sleeper", [&] {
        entered.set();
        try {
            // An unlimited sleep has no timeout to end it, so leaving it through
            // canceled_exception has to be the work of cancel.
            this_task::sleep_for(duration::unlimited());
        } catch (const canceled_exception&) {
            left_by_cancel = true;
            // Passing the exception on lets the task record it as its failure, which is_canceled
            // examines below. Swallowing it here would make the body look as if it had finished
            // normally.
            throw;
        }
    });
    processor->submit(task, false);
    ASSERT_TRUE(entered.wait(5000));
    // A worker is already inside the body, so unlike with a queued task cancel does not run it
    // here and does not wait for it. The end has to be awaited separately.
    EXPECT_FALSE(task->cancel());
    ASSERT_TRUE(task->wait_for_end(hang_limit));
    EXPECT_TRUE(left_by_cancel.load());
    EXPECT_TRUE(detail::is_canceled(task->failure()));
}

TEST(task_processor, a_pool_grows_to_its_maximum_under_load_and_its_workers_retire_when_idle) {
    const auto processor = make_quick_processor("growing_pool");
    const auto first = std::make_shared<gate_state>();
    const auto second = std::make_shared<gate_state>();
    const auto third = std::make_shared<gate_state>();
    // One gate for all three bodies, so the third runs as soon as a worker is free.
    const auto release_all = [&] {
        first->open.set();
        second->open.set();
        third->open.set();
    };
    processor->submit(make_task("first", gated(first)), false);
    processor->submit(make_task("second", gated(second)), false);
    processor->submit(make_task("third", gated(third)), false);
    ASSERT_TRUE(first->entered.wait(5000));
    ASSERT_TRUE(second->entered.wait(5000));
    // Both bodies are held at their gates at the same time, so one worker cannot have served them
    // in turn.
    EXPECT_NE(first->thread.load(), second->thread.load());
    EXPECT_TRUE(third->entered.still_unset_after(200)) << "no third worker beyond the maximum of 2";

    release_all();
    ASSERT_TRUE(third->entered.wait(5000));
    const DWORD third_thread = third->thread.load();
    // Either of the two workers may be the first to become free, so both ids are accepted; a third
    // id would mean that the pool had started another thread.
    EXPECT_TRUE(third_thread == first->thread.load() || third_thread == second->thread.load());

    // 30 ms of idleness later both workers retire.
    EXPECT_TRUE(thread_ended(first->thread.load()));
    EXPECT_TRUE(thread_ended(second->thread.load()));
    EXPECT_EQ(processor->queued_task_count(), 0u);
}

TEST(task_processor, the_most_recently_idle_worker_is_woken_before_a_new_one_starts) {
    thread_policy_values values = quick_policy_values();
    // With the short idle time of the quick policy a worker could retire between the steps, and
    // the last task would then say nothing about which idle worker is preferred.
    values.idle_time = duration::unlimited();
    const auto policy = std::make_shared<test_support::observed_policy>(values);
    const auto processor = make_task_processor(policy, "reuse_pool");

    const auto early = std::make_shared<gate_state>();
    const auto late = std::make_shared<gate_state>();
    processor->submit(make_task("early", gated(early)), false);
    processor->submit(make_task("late", gated(late)), false);
    ASSERT_TRUE(early->entered.wait(5000));
    ASSERT_TRUE(late->entered.wait(5000));
    // The gates are opened one at a time, each followed by a wait for the idle report. Opening
    // both at once would leave it to the scheduler which worker became idle last.
    early->open.set();
    ASSERT_TRUE(policy->wait_for_idle(5000));
    late->open.set();
    ASSERT_TRUE(policy->wait_for_idle(5000));

    DWORD ran_on = 0;
    const auto next = make_task("next", [&] { ran_on = GetCurrentThreadId(); });
    processor->submit(next, false);
    ASSERT_TRUE(next->wait_for_end(hang_limit));
    // The early worker is idle too, and has been for longer; the task must go to the one that
    // became idle last, not to the one that has waited longest.
    EXPECT_EQ(ran_on, late->thread.load());
    // Workers with an unlimited idle time do not retire by themselves, so the test stops them
    // explicitly.
    EXPECT_TRUE(processor->stop_and_wait(hang_limit));
}

TEST(task_processor, an_at_front_task_always_gets_a_worker_and_runs_before_the_queue) {
    const auto processor = make_quick_processor("front_pool", single_worker());
    const auto blocker = std::make_shared<gate_state>();
    processor->submit(make_task("blocker", gated(blocker)), false);
    ASSERT_TRUE(blocker->entered.wait(5000));

    std::mutex order_lock;
    std::vector<std::string> order;
    // The lock is needed because the two tasks need not run on the same worker.
    const auto note = [&](const char* name) {
        const std::lock_guard guard(order_lock);
        order.push_back(name);
    };
    DWORD urgent_thread = 0;
    const auto ordinary = make_task("ordinary", [&] { note("ordinary"); });
    const auto urgent = make_task("urgent", [&] {
        urgent_thread = GetCurrentThreadId();
        note("urgent");
    });
    // The ordinary task is submitted first, so plain queue order would give ordinary, urgent. Only
    // the at-front flag of the second submit can turn that round.
    processor->submit(ordinary, false);
    processor->submit(urgent, true);

    ASSERT_TRUE(urgent->wait_for_end(hang_limit)) << "a worker beyond the maximum runs it";
    EXPECT_NE(urgent_thread, blocker->thread.load());
    // The blocker's gate is still closed here, so this task is also served by a worker other than
    // the blocker's, after the urgent one.
    ASSERT_TRUE(ordinary->wait_for_end(hang_limit));
    EXPECT_EQ(order, (std::vector<std::string>{"urgent", "ordinary"}));
    blocker->open.set();
    EXPECT_TRUE(processor->stop_and_wait(hang_limit));
}

TEST(task_processor, workers_set_their_policy_priorities_around_each_task_and_ignore_refusals) {
    struct row {
        const char* pool;
        thread_policy_values values;
        int inside;  // GetThreadPriority inside the task; 99: not checked
        // The priorities expected from the one worker over both runs, in order of the calls.
        std::vector<int> calls;
    };
    // Keeps both runs of a row on a single worker, so that one thread id finds all the calls the
    // row expects.
    const auto one_worker = [](thread_policy_values values) {
        values.max_threads = 1;
        return values;
    };
    // Example: the low row expects -1 before and 0 after each task, so two tasks give -1, 0, -1,
    // 0. The global row expects just two zeros for its two tasks.
    const row rows[] = {
        {"global", one_worker(detail::std_priority_thread_policy().values()), THREAD_PRIORITY_NORMAL, {0, 0}},
        {"low", one_worker(detail::low_priority_thread_policy().values()), THREAD_PRIORITY_BELOW_NORMAL, {-1, 0, -1, 0}},
        // Background mode is refused under Wine (87); the worker runs its tasks all the same,
        // and leaves background mode after each task even when it never entered it.
        {"background", one_worker(detail::background_priority_thread_policy().values()), 99,
         {THREAD_MODE_BACKGROUND_BEGIN, THREAD_MODE_BACKGROUND_END, THREAD_MODE_BACKGROUND_BEGIN,
          THREAD_MODE_BACKGROUND_END}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.pool);
        // Declared before the processor, so it is in place before the first worker starts and is
        // destroyed only after the processor.
        const test_support::priority_recorder recorder;
        const auto processor = make_quick_processor(r.pool, r.values);
        std::atomic<DWORD> worker{0};
        std::atomic<int> inside{99};
        for (int run = 0; run < 2; ++run) {
            const auto task = make_task("prioritised", [&] {
                worker = GetCurrentThreadId();
                inside = GetThreadPriority(GetCurrentThread());
            });
            processor->submit(task, false);
            ASSERT_TRUE(task->wait_for_end(hang_limit));
            if (r.inside != 99) {
                EXPECT_EQ(inside.load(), r.inside);
            }
        }
        // wait_for_end may return before the worker has made its call that follows the task.
        // Stopping the processor first makes the recorded list complete.
        ASSERT_TRUE(processor->stop_and_wait(hang_limit));
        std::vector<int> calls;
        for (const auto& call : recorder.calls_of(worker.load())) {
            calls.push_back(call.priority);
            // A refused call is acceptable only with ERROR_INVALID_PARAMETER, and it still counts
            // in the list compared below.
            EXPECT_TRUE(call.result || call.error == ERROR_INVALID_PARAMETER) << call.priority << " " << call.error;
        }
        EXPECT_EQ(calls, r.calls);
    }
}

TEST(task_processor, a_stopping_processor_cancels_a_new_task_outside_its_lock) {
    const auto processor = make_quick_processor("stopping_pool");
    processor->set_stopping();
    EXPECT_TRUE(processor->is_stopping());
    body_record record;
    bool lock_free = false;
    const auto task = make_task("refused", [&] {
        record.note();
        // Another thread can take the processor's lock while this body runs.
        background_call other([&] { processor->queued_task_count(); });
        // The body runs inside submit. If submit still held the processor's lock, the other thread
        // would be stuck in queued_task_count and this would give false after its bound.
        lock_free = other.finished_within(2000);
    });
    // Everything happens before submit returns, on this thread, so the checks follow without a
    // wait and lock_free needs no atomic.
    processor->submit(task, false);
    EXPECT_EQ(record.count.load(), 1);
    EXPECT_EQ(record.thread.load(), GetCurrentThreadId()) << "run by its cancel, on the submitter";
    EXPECT_TRUE(lock_free);
    EXPECT_TRUE(task->is_cancelled());
    EXPECT_TRUE(task->is_ended());
    EXPECT_EQ(processor->queued_task_count(), 0u);
}

TEST(task_processor, a_task_owned_by_another_processor_is_logged_and_cancelled) {
    // Only a worker could run the owned task before the foreign submission cancels it: the one
    // worker stays held until the test opens its gate, however long a loaded machine keeps the
    // test away (the gate's usual 10 s let it go), and no health check gives the owner a second
    // worker or wakes one, whatever the age of its queue.
    thread_policy_values held_pool = single_worker();
    held_pool.stall_limit = duration::unlimited();
    held_pool.queue_wait_limit = duration::unlimited();
    const auto owner = make_quick_processor("owner_pool", held_pool);
    const auto other = make_quick_processor("other_pool");
    const auto blocker = std::make_shared<gate_state>();
    owner->submit(make_task("blocker", gated(blocker, held_until_opened_ms)), false);
    ASSERT_TRUE(blocker->entered.wait(5000));

    body_record record;
    const auto task = make_task("owned", [&] { record.note(); });
    owner->submit(task, false);
    owner->submit(task, false);  // the same owner again is no error
    // Starts capturing only after the owner's two submissions, so the text found below comes from
    // the foreign one.
    const log_capture log;
    other->submit(task, false);
    EXPECT_NE(log.text().find("The task was already submitted."), std::string::npos) << log.text();
    EXPECT_EQ(record.count.load(), 1);
    EXPECT_EQ(record.thread.load(), GetCurrentThreadId());
    EXPECT_TRUE(task->is_cancelled());
    // The blocker had already left the queue, so the two submissions made 2 entries; the cancel
    // took out one and 1 remains.
    EXPECT_EQ(owner->queued_task_count(), 1u) << "one of its two entries left with the cancel";

    blocker->open.set();
    EXPECT_TRUE(owner->stop_and_wait(hang_limit));
    EXPECT_EQ(record.count.load(), 1) << "the remaining entry is dropped, not run";
}

// A policy built against another interface version.
class outdated_policy final : public valued_thread_policy {
public:
    outdated_policy() : valued_thread_policy(quick_policy_values()) {}
    // The values are those of the quick policy, so the version number is the only thing that can
    // get this policy refused.
    int32_t interface_version() const override { return 7; }
};

TEST(task_processor, a_policy_of_another_version_stops_worker_creation_and_cancels_the_task) {
    const auto processor = make_task_processor(std::make_shared<outdated_policy>(), "outdated_pool");
    body_record record;
    const auto task = make_task("unserved", [&] { record.note(); });
    const log_capture log;
    // The failed worker creation is logged and the task cancelled within this call, so the log can
    // be read at once.
    processor->submit(task, false);
    const std::string text = log.text();
    EXPECT_NE(text.find("task_processor_thread_policy_ifc"), std::string::npos) << text;
    EXPECT_NE(text.find("Version: 8"), std::string::npos) << text;
    EXPECT_EQ(record.count.load(), 1);
    EXPECT_EQ(record.thread.load(), GetCurrentThreadId());
    EXPECT_TRUE(task->is_cancelled());
    EXPECT_EQ(processor->queued_task_count(), 0u);
}

TEST(task_processor, a_processor_released_by_its_own_task_goes_on_its_worker) {
    auto processor = make_quick_processor("self_releasing_pool");
    const std::weak_ptr<task_processor> weak = processor;
    const auto gate = std::make_shared<gate_state>();
    std::shared_ptr<ended_state_ifc> ended;
    {
        // The capture is a strong reference to the processor, stored inside a task that the
        // processor itself holds. From the reset below until the task is released, this cycle is
        // all that keeps the processor alive.
        auto task = make_task("last owner", [gate, held = processor] { gated(gate)(); });
        ended = task->ended_state();
        processor->submit(task, false);
    }
    processor.reset();
    ASSERT_TRUE(gate->entered.wait(5000));
    EXPECT_FALSE(weak.expired()) << "the task still holds it";
    gate->open.set();
    ASSERT_TRUE(ended->wait(hang_limit));
    EXPECT_TRUE(weak.expired()) << "released with the task, before its end was marked";
    // The last reference went away on the worker's own thread, where waiting for that same thread
    // could never finish. The join shows that the worker still reaches its end.
    EXPECT_TRUE(thread_ended(gate->thread.load()));
}

} // namespace
} // namespace zel::tasklib
