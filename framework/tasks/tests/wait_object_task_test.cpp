// Wait-object tasks: one run on the pool thread that sees the signal or the timeout, cancel
// before the signal, process handles, the completion callback of the tasks module, the
// check-word slot and the bookkeeping anomalies (once per process, checked in a child).
#include "exit_output.h"
#include "pool_test_support.h"
#include "task_hang_bound.h"

#include "framework/core/tests/anomaly_recorder.h"
#include "framework/core/tests/child_process.h"
#include "framework/core/tests/temp_test_file.h"
#include "framework/tasks/sync/create_event.h"
#include "framework/tasks/queues/task_container.h"
#include "framework/tasks/waits/task_with_wait_object.h"
#include "framework/tasks/module/tasks_module_impl.h"
#include "framework/tasks/cancellation/this_task.h"
#include "framework/tasks/waits/wait_registrations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace zel::tasklib {
namespace {

using test_support::test_event;
using wait_task = detail::task_with_wait_object_base<void>;

// Every wait for a task, a worker or a processor: 5 s on a native machine, scaled; only a hang
// takes longer.
const duration hang_limit = test_support::hang_bound(duration::from_seconds(5));
// How long a test watches for something that must not happen.
constexpr DWORD quiet_ms = 200;

// What the body of a wait-object task saw, shared with the test so that a late callback never
// touches a finished test's stack.
struct wait_record {
    // Atomic because the body may write these on a pool thread while the test reads them.
    std::atomic<int> runs{0};
    std::atomic<DWORD> thread{0};
    std::atomic<bool> cancelled{false};
    // Released once per run.
    win::unique_handle runs_signal{CreateSemaphoreW(nullptr, 0, 100, nullptr)};

    // True once a run came, within the hang bound of native_ms.
    bool wait_run(DWORD native_ms) const { return run_within(test_support::hang_bound_ms(native_ms)); }
    // True when no run came within ms.
    bool no_run_after(DWORD ms) const { return !run_within(ms); }

private:
    // A successful wait takes one count from the semaphore. After wait_run has consumed the first
    // run, no_run_after can therefore only be ended by a further one.
    bool run_within(DWORD ms) const { return WaitForSingleObject(runs_signal.get(), ms) == WAIT_OBJECT_0; }
};

// The lambda holds its own reference to the record, which keeps it alive for a callback that comes
// after the test. The semaphore is released last: a test that wakes from wait_run then finds the
// thread, the cancel flag and the count of that run already stored.
auto recording_body(const std::shared_ptr<wait_record>& record) {
    return [record] {
        record->thread = GetCurrentThreadId();
        record->cancelled = this_task::is_cancelled();
        ++record->runs;
        ReleaseSemaphore(record->runs_signal.get(), 1, nullptr);
    };
}

class WaitObjectTask : public ::testing::Test {
protected:
    // Stops the processor while the record and the event still exist, since members are destroyed
    // only after this body.
    ~WaitObjectTask() override { detail::stop_processor(*processor_, hang_limit); }

    // The body is bound to the record that record_ points to at this moment. A test that wants a
    // fresh record must replace it before it registers.
    std::shared_ptr<wait_task> register_on(HANDLE object, duration timeout,
                                           const std::shared_ptr<task_container_ifc>& container = nullptr) {
        return wait_task::Register(container, processor_, object, timeout, "wait for object",
                                   recording_body(record_));
    }

    std::shared_ptr<task_processor> processor_ = test_support::make_quick_processor("wait objects");
    std::shared_ptr<wait_record> record_ = std::make_shared<wait_record>();
    win::unique_handle event_ = detail::create_event(true, false);
};

TEST_F(WaitObjectTask, SignalRunsItOnceOnAPoolThreadAndASecondSignalDoesNothing) {
    const std::shared_ptr<wait_task> task = register_on(event_.get(), duration::unlimited());
    // Read before the signal, because the handle is gone from the task once the callback has taken
    // it.
    const HANDLE wait = task->registered_wait();
    ASSERT_NE(wait, nullptr);
    EXPECT_EQ(static_cast<const wait_for_object_callback_ifc&>(*task).interface_version(), 1);

    ASSERT_TRUE(SetEvent(event_.get()));
    ASSERT_TRUE(record_->wait_run(5000));
    // wait_run returns as soon as the body releases the semaphore, which is before the task is
    // marked ended. The checks on the task's result and its handle need this second wait.
    ASSERT_TRUE(task->wait_for_end(hang_limit)) << "the module marks the end after the run";
    EXPECT_EQ(record_->runs.load(), 1);
    EXPECT_NE(record_->thread.load(), GetCurrentThreadId());
    EXPECT_EQ(task->callback_thread(), record_->thread.load()) << "ran on the callback's own thread";
    EXPECT_FALSE(task->timed_out());
    EXPECT_FALSE(record_->cancelled.load());
    EXPECT_TRUE(task->has_value());
    EXPECT_EQ(task->registered_wait(), nullptr) << "taken by the callback, which unregistered it";
    // remove() doubles as a probe here: it returns false for a handle that is not in the list.
    EXPECT_FALSE(the_wait_registrations().remove(wait)) << "no longer listed";

    // The event is reset first so that the next SetEvent is a new signal and not a repeat on an
    // event that is already set.
    ASSERT_TRUE(ResetEvent(event_.get()));
    ASSERT_TRUE(SetEvent(event_.get()));
    EXPECT_TRUE(record_->no_run_after(quiet_ms)) << "registered for one execution only";
    EXPECT_EQ(record_->runs.load(), 1);
    EXPECT_FALSE(task->cancel()) << "a cancel after the run runs nothing";
    EXPECT_EQ(record_->runs.load(), 1);
}

struct timeout_case {
    const char* what;
    duration timeout;
    // Also the expected value of timed_out(): a case that needs SetEvent must not report a
    // timeout.
    bool fires_by_itself;
};

TEST_F(WaitObjectTask, OnlyAFiniteTimeoutFiresWithoutASignal) {
    const timeout_case cases[] = {
        {"without limit", duration::unlimited(), false},
        {"50 ms", duration::from_milliseconds(50), true},
        {"999 us, a wait of 0 ms", duration::from_microseconds(999), true},
    };
    for (const timeout_case& c : cases) {
        // A new record for each case lets the count be compared with 1 every time, and keeps a run
        // of an earlier case out of this one.
        record_ = std::make_shared<wait_record>();
        // The first case leaves the event set. Without the reset, the 50 ms case could run at once
        // because of that old signal, and timed_out() would be false.
        ASSERT_TRUE(ResetEvent(event_.get()));
        const std::shared_ptr<wait_task> task = register_on(event_.get(), c.timeout);
        if (c.fires_by_itself) {
            EXPECT_TRUE(record_->wait_run(5000)) << c.what;
        } else {
            // Shows first that the unlimited wait stays quiet for 200 ms, and only then sets the
            // event, so the run that follows is due to the signal.
            EXPECT_TRUE(record_->no_run_after(quiet_ms)) << c.what;
            ASSERT_TRUE(SetEvent(event_.get()));
            ASSERT_TRUE(record_->wait_run(5000)) << c.what;
        }
        ASSERT_TRUE(task->wait_for_end(hang_limit)) << c.what;
        EXPECT_EQ(task->timed_out(), c.fires_by_itself) << c.what;
        EXPECT_EQ(record_->runs.load(), 1) << c.what;
        EXPECT_NE(record_->thread.load(), GetCurrentThreadId()) << c.what;
    }
}

TEST_F(WaitObjectTask, CancelBeforeTheSignalUnregistersAndRunsItOnTheCancellingThread) {
    const std::shared_ptr<wait_task> task = register_on(event_.get(), duration::unlimited());
    const HANDLE wait = task->registered_wait();
    ASSERT_NE(wait, nullptr);

    // False is returned here as well as for a cancel after the run, so the return value does not
    // tell the two apart. The record does: one run, on this thread, with the cancel flag set.
    EXPECT_FALSE(task->cancel());
    EXPECT_TRUE(record_->wait_run(0)) << "ran within the cancel";
    EXPECT_EQ(record_->runs.load(), 1);
    EXPECT_EQ(record_->thread.load(), GetCurrentThreadId());
    EXPECT_TRUE(record_->cancelled.load()) << "with the cancellation already set";
    EXPECT_TRUE(task->is_ended());
    EXPECT_EQ(task->registered_wait(), nullptr);
    EXPECT_FALSE(the_wait_registrations().remove(wait));
    // An id of 0 stands for no callback so far. The body ran through the cancel, so the count is 1
    // while this stays 0.
    EXPECT_EQ(task->callback_thread(), 0u) << "no callback came";

    ASSERT_TRUE(SetEvent(event_.get()));
    EXPECT_TRUE(record_->no_run_after(quiet_ms)) << "the wait is gone";
    EXPECT_EQ(record_->runs.load(), 1);
}

TEST_F(WaitObjectTask, ClosingItsContainerCancelsIt) {
    const std::shared_ptr<task_container> container = task_container::create();
    const std::shared_ptr<wait_task> task = register_on(event_.get(), duration::unlimited(), container);
    ASSERT_NE(task->registered_wait(), nullptr);
    // Closing cancels the task, and the cancel runs the body, so the run is already counted when
    // the call returns.
    EXPECT_TRUE(task_container::close_and_wait(*container, hang_limit));
    EXPECT_EQ(record_->runs.load(), 1);
    EXPECT_TRUE(record_->cancelled.load());
    EXPECT_EQ(task->registered_wait(), nullptr);

    // A container closed already cancels the task as it joins: nothing is registered at all.
    const std::shared_ptr<wait_task> late = register_on(event_.get(), duration::unlimited(), container);
    // Both tasks write to the same record: one run from the first task and one from the late one
    // make 2. The count is read without waiting, so the second run has to happen before Register
    // returns.
    EXPECT_EQ(record_->runs.load(), 2);
    EXPECT_EQ(late->registered_wait(), nullptr);
}

TEST_F(WaitObjectTask, AProcessHandleFiresWhenTheProcessEnds) {
    // Kept in a writable string because CreateProcessW may change the command line buffer it is
    // given. The quotes keep a path with blanks in one piece.
    std::wstring command = L"\"" + test_support::own_executable_path() + L"\" --gtest_list_tests";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    // Started suspended, the child never gets to run its main thread and so cannot end by itself.
    // The moment of its end and its exit code are both decided by the TerminateProcess call below.
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr,
                               &startup, &started))
        << GetLastError();
    // Declared before the task and so destroyed after the test's reference to it: the handle
    // should stay open while a wait on it is registered.
    const win::unique_handle process(started.hProcess);
    const win::unique_handle thread(started.hThread);

    // Shared with the body for the same reason as the record: a late callback must not write to
    // the stack of a finished test.
    auto exit_code = std::make_shared<std::atomic<DWORD>>(0);
    const std::shared_ptr<wait_task> task = wait_task::Register(
        nullptr, processor_, process.get(), duration::unlimited(), "process ended",
        [exit_code, process = process.get(), body = recording_body(record_)] {
            DWORD code = 0;
            GetExitCodeProcess(process, &code);
            // Stored before body() releases the semaphore, so the test reads 7 and not the initial
            // 0 after wait_run.
            exit_code->store(code);
            body();
        });
    EXPECT_TRUE(record_->no_run_after(quiet_ms)) << "the process still lives";
    ASSERT_TRUE(TerminateProcess(process.get(), 7));
    ASSERT_TRUE(record_->wait_run(5000));
    ASSERT_TRUE(task->wait_for_end(hang_limit));
    EXPECT_EQ(exit_code->load(), 7u);
    EXPECT_FALSE(task->timed_out());
}

TEST_F(WaitObjectTask, AFailingBodyIsTheTasksFailureAndTheProcessGoesOn) {
    const std::shared_ptr<wait_task> task = wait_task::Register(
        nullptr, processor_, event_.get(), duration::unlimited(), "failing wait", [] {
            throw std::runtime_error("body failed");
        });
    ASSERT_TRUE(SetEvent(event_.get()));
    // This body does not touch the record, so the end of the task is the only thing to wait for. A
    // body that throws still has to bring the task to its end.
    ASSERT_TRUE(task->wait_for_end(hang_limit));
    EXPECT_FALSE(task->has_value());
    ASSERT_TRUE(task->failure());
    EXPECT_THROW(std::rethrow_exception(task->failure()), std::runtime_error);
    task->set_caller_check_done();
}

TEST_F(WaitObjectTask, ATaskThatGoesAwayUnregistersItsWait) {
    HANDLE wait = nullptr;
    {
        // The test's only reference. Leaving the block drops it, and the wait has to go with the
        // task.
        const std::shared_ptr<wait_task> task = register_on(event_.get(), duration::unlimited());
        wait = task->registered_wait();
        ASSERT_NE(wait, nullptr);
    }
    EXPECT_FALSE(the_wait_registrations().remove(wait));
    ASSERT_TRUE(SetEvent(event_.get()));
    EXPECT_TRUE(record_->no_run_after(quiet_ms));
    // Unlike a cancel, which runs the body once, letting go of the task runs nothing.
    EXPECT_EQ(record_->runs.load(), 0);
}

// With INVALID_HANDLE_VALUE, UnregisterWaitEx blocks until running callbacks have finished; with
// null it returns without waiting. A callback that unregisters its own wait would block on itself
// forever, so equal thread ids must give null. The ids 42 and 43 are arbitrary.
TEST(WaitObjectUnregister, TheCallbacksOwnThreadDoesNotWaitForItself) {
    EXPECT_EQ(detail::unregister_completion_event(42, 42), nullptr);
    EXPECT_EQ(detail::unregister_completion_event(42, 43), INVALID_HANDLE_VALUE);
    EXPECT_EQ(detail::unregister_completion_event(42, 0), INVALID_HANDLE_VALUE) << "no callback ran yet";
}

// A context of the module's completion callback.
class fake_wait_context final : public wait_for_object_callback_ifc {
public:
    // Covers the combinations of two choices: whether a task is handed back and whether the
    // callback throws.
    enum class answer { nothing, a_task, throws, a_task_then_throws };

    explicit fake_wait_context(answer how) : how_(how) {}

    void on_object_signalled(bool timed_out, std::shared_ptr<task_ifc>& task) override {
        timed_out_ = timed_out;
        // The task is assigned before the throw, so in the a_task_then_throws case the caller
        // already holds it when the exception arrives.
        if (how_ == answer::a_task || how_ == answer::a_task_then_throws) {
            task = handed_back;
        }
        if (how_ == answer::throws || how_ == answer::a_task_then_throws) {
            throw std::runtime_error("callback failed");
        }
    }

    // Nothing in these tests runs this task, so it can only become ended when the completion
    // callback marks it.
    std::shared_ptr<task_with_proc<void, void (*)()>> handed_back =
        std::make_shared<task_with_proc<void, void (*)()>>("handed back", [] {});
    // Atomic because a real registration sets it on a pool thread, while the test reads it on its
    // own.
    std::atomic<bool> timed_out_{false};

private:
    answer how_;
};

TEST(WaitCompletion, MarksTheHandedBackTaskEndedAndLetsNothingOut) {
    EXPECT_NO_THROW(detail::on_wait_completed(nullptr, TRUE)) << "no context: nothing";

    struct completion_case {
        fake_wait_context::answer how;
        BOOLEAN fired;
        // True in the cases where a task was handed back, whether or not the callback threw
        // afterwards and whether the wait was signalled or timed out.
        bool ended;
    };
    const completion_case cases[] = {
        {fake_wait_context::answer::a_task, TRUE, true},
        {fake_wait_context::answer::a_task, FALSE, true},
        {fake_wait_context::answer::nothing, TRUE, false},
        {fake_wait_context::answer::throws, FALSE, false},
        {fake_wait_context::answer::a_task_then_throws, FALSE, true},
    };
    for (const completion_case& c : cases) {
        // A new context brings a new task that has not ended, so an end marked in one case cannot
        // pass for the result of the next.
        fake_wait_context context(c.how);
        // Called directly on the test's thread, so the results can be read at once without
        // waiting.
        EXPECT_NO_THROW(detail::on_wait_completed(&context, c.fired));
        EXPECT_EQ(context.timed_out_, c.fired != FALSE);
        EXPECT_EQ(context.handed_back->is_ended(), c.ended);
    }
}

TEST(WaitCompletion, TheModuleRegistersAlsoAfterClose) {
    detail::tasks_module_settings settings;
    settings.close_budget = duration::from_milliseconds(300);
    const auto module = std::make_shared<detail::tasks_module_impl>(settings);
    module->close();
    fake_wait_context context(fake_wait_context::answer::a_task);
    // An event nobody sets, with a wait of 1 ms (1,500 us): the callback sees the timeout.
    const win::unique_handle never_set = detail::create_event(true, false);
    const HANDLE wait = module->register_wait_for_single_object(never_set.get(), &context,
                                                                duration::from_microseconds(1500), WT_EXECUTEONLYONCE);
    ASSERT_NE(wait, nullptr);
    EXPECT_TRUE(context.handed_back->wait_for_end(hang_limit));
    EXPECT_TRUE(context.timed_out_);
    // A wait that runs only once must still be unregistered. INVALID_HANDLE_VALUE also waits until
    // the callback has returned, which matters because the context lives on this stack and the
    // task may be marked ended before the callback is done.
    EXPECT_TRUE(UnregisterWaitEx(wait, INVALID_HANDLE_VALUE));
}

// Records the check words offered to the unregister slot's service while it is installed.
class check_word_service final : public wait_check_word_service_ifc {
public:
    void offer(const void* address, size_t size) override {
        // The const is cast away so that the child test can overwrite the word through this
        // pointer.
        offered = const_cast<void*>(address);
        offered_size = size;
    }
    void withdraw(const void* address) override { withdrawn = address; }

    void* offered = nullptr;
    size_t offered_size = 0;
    const void* withdrawn = nullptr;
};

class installed_service {
public:
    // Fills a slot that the whole process shares. The destructor empties it on every way out of a
    // test, a failed ASSERT included; the slot's own test expects to find it empty.
    installed_service() { the_wait_unregister_slot().set(service); }
    ~installed_service() { the_wait_unregister_slot().set(nullptr); }
    // A copy would clear the slot when it is destroyed, while the first object still counts on its
    // service being there.
    installed_service(const installed_service&) = delete;
    installed_service& operator=(const installed_service&) = delete;

    // Initialized before the constructor's body runs, so set() is given an existing service.
    const std::shared_ptr<check_word_service> service = std::make_shared<check_word_service>();
};

TEST(WaitCheckWord, IsOfferedWhileTheTaskLives) {
    // Installed outside the inner block so that the service is still in the slot when the task is
    // destroyed and withdraws its word.
    const installed_service installed;
    {
        // The task is only created, with no wait registered: the word is offered at creation
        // already.
        const auto task =
            detail::create_wait_object_task("offered", test_support::make_quick_processor("unused"), [] {});
        ASSERT_NE(installed.service->offered, nullptr);
        EXPECT_EQ(installed.service->offered_size, 4u);
        EXPECT_EQ(*static_cast<const uint32_t*>(installed.service->offered), 123456789u);
        EXPECT_EQ(installed.service->withdrawn, nullptr);
    }
    EXPECT_EQ(installed.service->withdrawn, installed.service->offered);
}

// Child side: provokes each bookkeeping fault twice and prints how often each was reported.
TEST(WaitBookkeepingChild, ProvokeEachFaultTwice) {
    // Reports come once per process, so a count is only meaningful in a fresh process. In an
    // ordinary run of all tests this one is skipped.
    if (!test_support::child_report_path()) {
        GTEST_SKIP() << "runs only as a child of WaitBookkeeping.FaultsAreReportedOncePerProcess";
    }
    const test_support::anomaly_recorder anomalies;
    const auto processor = test_support::make_quick_processor("bookkeeping");
    const win::unique_handle event = detail::create_event(true, false);
    for (int round = 0; round < 2; ++round) {
        // Declared before the task, so the task is destroyed first and the service outlives it.
        // Being new in each round, it holds the address of this round's word.
        const installed_service installed;
        const auto corrupted = wait_task::Register(nullptr, processor, event.get(), duration::unlimited(), "corrupted",
                                                   [] {});
        *static_cast<uint32_t*>(installed.service->offered) = 0;
        // The word was overwritten with 0 just before, so this cancel meets a mismatch. It must
        // still bring the task to its end.
        corrupted->cancel();
        EXPECT_TRUE(corrupted->is_ended()) << "the caller goes on";
    }
    for (int round = 0; round < 2; ++round) {
        const auto unlisted = wait_task::Register(nullptr, processor, event.get(), duration::unlimited(), "unlisted",
                                                  [] {});
        const HANDLE wait = unlisted->registered_wait();
        // Takes the handle off the list behind the task's back, so the cancel that follows finds
        // it unlisted.
        ASSERT_TRUE(the_wait_registrations().remove(wait));
        unlisted->cancel();
        EXPECT_TRUE(unlisted->is_ended()) << "the caller goes on";
        // The cancel does not unregister a handle it cannot find in the list, so the test does it
        // here with the value it saved before.
        EXPECT_TRUE(UnregisterWaitEx(wait, INVALID_HANDLE_VALUE)) << "left registered by the cancel";
    }
    // Counts only texts that match exactly, so other anomalies do not change the result. Two
    // rounds with one report each process give 1.
    const auto count = [&](const std::string& text) {
        const std::vector<std::string> all = anomalies.texts();
        return std::to_string(std::count(all.begin(), all.end(), text));
    };
    // The parent test searches the output for these exact words, so both places must be changed
    // together.
    test_support::write_output_line("corrupted reports: " + count("register_wait_for_object_corrupted"));
    test_support::write_output_line("unlisted reports: " + count("Invalid RegisterWaitForSingleObject handle"));
    EXPECT_TRUE(detail::stop_processor(*processor, hang_limit));
}

TEST(WaitBookkeeping, FaultsAreReportedOncePerProcess) {
    const test_support::temp_test_file report(L"tasks_wait_bookkeeping.txt");
    // The name must match the suite and test name of the child above, otherwise the child does not
    // run it and the lines searched for below are absent.
    const test_support::child_outcome child =
        test_support::run_child_test(L"WaitBookkeepingChild.ProvokeEachFaultTwice", report.path());
    // Exit code 0 means that the child's own expectations held too, not only the two counts.
    EXPECT_EQ(child.exit_code, 0u) << child.output;
    // The line break in the searched text makes the number match as a whole: a count of 12 would
    // not pass for 1.
    EXPECT_NE(child.output.find("corrupted reports: 1\n"), std::string::npos) << child.output;
    EXPECT_NE(child.output.find("unlisted reports: 1\n"), std::string::npos) << child.output;
}

} // namespace
} // namespace zel::tasklib
