// Cancelling tasks at every moment of their life: task state × cancel moment → body runs, ended
// state, cancel's answer and the thread that ran the body. A task cancelled before anyone took
// it still runs its body once, on the cancelling thread (kept by design: bodies look at the
// cancellation first).
#include "log_capture.h"
#include "task_test_support.h"
#include "task_hang_bound.h"

#include "framework/core/tests/test_threads.h"

#include "framework/tasks/cancellation/canceled_exception.h"
#include "framework/tasks/task/task_with_proc.h"
#include "framework/tasks/cancellation/this_task.h"
#include "framework/tasks/threads/thread.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace zel::tasklib {
namespace {

using test_support::background_call;
using test_support::body_record;
using test_support::test_event;

// Cancels tasks at chosen moments of their life and checks who ran the body, how often, and what
// cancel answered. A worker_thread stands in for a pool worker: it waits on an event, and hand()
// stores a task and then sets that event. Bodies note their run in a body_record and signal
// through test_event objects, so a cancel meets a running body at a known point. The later tests
// look at the runner's priority, a throwing callback and one task run inside another.
enum class runner { cancelling_thread, worker };

// A framework thread that runs, as a pool worker would, the task handed to it.
class worker_thread {
public:
    // The thread's code uses handed_ and task_, which are declared before thread_ and so already
    // exist when it is created. It starts only in the constructor body, once thread_ is set.
    explicit worker_thread(int priority = THREAD_PRIORITY_NORMAL)
        : thread_(thread::create("table_worker", [this] {
              handed_.wait(5000);
              // Null when the destructor set the event, or the 5 s ran out, without a task being
              // handed over; the thread then simply ends.
              if (task_) {
                  test_support::run_as_worker(std::move(task_));
              }
          })) {
        thread_->start(priority);
    }
    // Setting the event lets a worker that never got a task leave its wait at once instead of
    // after 5 s. The join comes before the members are destroyed because the thread still reads
    // them.
    ~worker_thread() {
        handed_.set();
        thread_->join(test_support::hang_bound(duration::from_seconds(5)));
    }
    worker_thread(const worker_thread&) = delete;
    worker_thread& operator=(const worker_thread&) = delete;

    // The task is stored first, since the event tells the thread that task_ may be read. The
    // thread takes one task and ends, so a worker is good for a single call.
    void hand(std::shared_ptr<task_ifc> task) {
        task_ = std::move(task);
        handed_.set();
    }
    DWORD id() const { return thread_->thread_id(); }
    HANDLE handle() const { return thread_->handle().get(); }

private:
    test_event handed_;
    std::shared_ptr<task_ifc> task_;
    std::shared_ptr<thread> thread_;
};

TEST(cancellation_table, task_state_by_cancel_moment) {
    struct row {
        const char* moment;
        runner expected_runner;
    };
    // In the first two rows nobody has taken the task, so the cancel itself runs the body. In the
    // last two the worker has it. A worker is created for every row and stays idle in the first
    // two.
    const row rows[] = {
        {"before queueing", runner::cancelling_thread},
        {"queued, not taken", runner::cancelling_thread},
        {"running in a cancellable sleep", runner::worker},
        {"ended", runner::worker},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.moment);
        const std::string moment = r.moment;
        body_record body;
        const test_event sleeping;
        bool woke_by_cancel = false;
        auto task = make_task("table task", [&] {
            body.note();
            if (moment == "running in a cancellable sleep") {
                sleeping.set();
                try {
                    this_task::sleep_for(duration::unlimited());
                } catch (const canceled_exception&) {
                    // The sleep has no limit, so reaching this handler shows that the cancel woke
                    // it. The rethrow lets the cancellation leave the body.
                    woke_by_cancel = true;
                    throw;
                }
            }
        });
        const auto owner = std::make_shared<test_support::test_owner>();
        // Declared after everything the body captures, so its thread is joined before those
        // variables go away.
        worker_thread worker;
        if (moment == "queued, not taken") {
            owner->submit(task, false);
        } else if (moment == "running in a cancellable sleep") {
            worker.hand(task);
            ASSERT_TRUE(sleeping.wait(5000));
        } else if (moment == "ended") {
            worker.hand(task);
            ASSERT_TRUE(task->wait_for_end(test_support::hang_bound(duration::from_seconds(5))));
        }

        // False means the task had not been cancelled before, which holds even for the ended one.
        // In the first two rows the body runs inside this call.
        EXPECT_FALSE(task->cancel()) << "the first cancel";
        ASSERT_TRUE(task->wait_for_end(test_support::hang_bound(duration::from_seconds(5))));
        EXPECT_EQ(body.count.load(), 1) << "the body runs exactly once";
        EXPECT_EQ(body.thread.load(),
                  r.expected_runner == runner::worker ? worker.id() : GetCurrentThreadId());
        EXPECT_TRUE(task->is_cancelled());
        EXPECT_TRUE(task->cancel()) << "a second cancel only answers";
        EXPECT_EQ(body.count.load(), 1);
        EXPECT_EQ(owner->queued(), 0u);
        if (moment == "queued, not taken") {
            EXPECT_EQ(owner->removals(), 1) << "the cancel took it out of its owner's queue";
            EXPECT_FALSE(test_support::run_as_worker(owner->take_front())) << "nothing left to take";
        }
        if (moment == "running in a cancellable sleep") {
            EXPECT_TRUE(woke_by_cancel);
            // The claim on a task succeeds once; a refusal here shows that no second runner could
            // start the body.
            EXPECT_FALSE(task->mark_started()) << "the worker took it";
        }
    }
}

TEST(cancellation_table, cancelling_a_running_task_raises_a_lowered_runner_to_normal_priority) {
    const test_event sleeping;
    const test_event may_leave;
    const auto task = make_task("low", [&] {
        sleeping.set();
        try {
            this_task::sleep_for(duration::unlimited());
        } catch (const canceled_exception&) {
            may_leave.wait(5000);  // still running while the test looks at the priority
            throw;
        }
    });
    worker_thread worker(THREAD_PRIORITY_BELOW_NORMAL);
    worker.hand(task);
    ASSERT_TRUE(sleeping.wait(5000));
    // The starting point is checked too, since a thread that never was lowered would pass the next
    // check without any raise.
    EXPECT_EQ(GetThreadPriority(worker.handle()), THREAD_PRIORITY_BELOW_NORMAL);
    EXPECT_FALSE(task->cancel());
    EXPECT_EQ(GetThreadPriority(worker.handle()), THREAD_PRIORITY_NORMAL);
    may_leave.set();
    EXPECT_TRUE(task->wait_for_end(test_support::hang_bound(duration::from_seconds(5))));
}

TEST(cancellation_table, before_start_the_body_runs_on_the_cancelling_thread_and_has_ended_when_cancel_returns) {
    body_record body;
    bool saw_cancel = false;
    const auto task = make_task("late", [&] {
        body.note();
        saw_cancel = this_task::is_cancelled();
    });
    EXPECT_FALSE(task->cancel());
    EXPECT_TRUE(task->is_ended()) << "no wait needed";
    EXPECT_EQ(body.count.load(), 1);
    EXPECT_EQ(body.thread.load(), GetCurrentThreadId());
    EXPECT_TRUE(saw_cancel) << "the body sees the flag already set";
}

TEST(cancellation_table, a_throwing_callback_does_not_keep_the_task_from_running_and_ending) {
    body_record body;
    const auto task = make_task("guarded", [&] { body.note(); });
    int later = 0;
    const registration broken =
        register_cancellation_callback(task.get(), [] { throw std::runtime_error("callback broke"); });
    const registration counted = register_cancellation_callback(task.get(), [&] { ++later; });
    const test_support::log_capture log;
    // The exception reaches the caller only after the other callback and the body have run, so the
    // checks below need no wait.
    EXPECT_THROW(task->cancel(), std::runtime_error);
    EXPECT_EQ(later, 1);
    EXPECT_EQ(body.count.load(), 1);
    EXPECT_TRUE(task->is_ended());
}

TEST(cancellation_table, a_task_run_inline_is_cancelled_for_its_code_by_either_task) {
    for (const bool cancel_outer : {true, false}) {
        SCOPED_TRACE(cancel_outer ? "outer cancelled" : "inner cancelled");
        bool inner_sees = false;
        bool outer_sees_after = false;
        std::shared_ptr<basic_task> inner;
        std::shared_ptr<basic_task> outer;
        // Both bodies use both pointers, so the variables exist before either task is made.
        // Capturing them by reference also keeps the tasks from owning each other.
        inner = make_task("inner", [&] {
            (cancel_outer ? outer : inner)->cancel();
            inner_sees = this_task::is_cancelled();
        });
        outer = make_task("outer", [&] {
            // The task is claimed before it is run, so a cancel from inside its own body finds it
            // taken already.
            inner->mark_started();
            inner->run(true);
            outer_sees_after = this_task::is_cancelled();
        });
        outer->mark_started();
        outer->run(true);
        EXPECT_TRUE(inner_sees);
        // With the outer task cancelled, both flags are true. With the inner one cancelled,
        // inner_sees is true, but the outer code reads false again once the inner run is over.
        EXPECT_EQ(outer_sees_after, cancel_outer) << "the outer task's code sees only its own";
    }
}

} // namespace
} // namespace zel::tasklib
