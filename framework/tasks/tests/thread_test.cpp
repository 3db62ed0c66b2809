// Framework threads: start, names, sleeps and waits, joins with budgets, self-joins, cancels
// before the procedure begins, failures, the registry and its join-all, and leaks.
#include "exit_output.h"
#include "log_capture.h"
#include "pool_test_support.h"
#include "task_test_support.h"
#include "task_hang_bound.h"

#include "framework/core/tests/anomaly_recorder.h"
#include "framework/core/tests/child_process.h"
#include "framework/core/tests/temp_test_file.h"
#include "framework/core/tests/test_threads.h"

#include "framework/tasks/cancellation/canceled_exception.h"
#include "framework/tasks/task/live_objects.h"
#include "framework/tasks/task/task_with_proc.h"
#include "framework/tasks/cancellation/this_task.h"
#include "framework/tasks/threads/abandonable_step.h"
#include "framework/tasks/threads/thread.h"
#include "framework/tasks/threads/thread_description.h"
#include "framework/tasks/threads/thread_errors.h"
#include "framework/tasks/threads/thread_registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

namespace zel::tasklib {
namespace {

using test_support::background_call;
using test_support::test_event;

// Holds the process's loader lock: a thread started meanwhile stays in its start-up (DLL
// thread notifications) and does not reach its procedure until the lock is released.
class loader_lock_hold {
public:
    // Both functions are looked up by name in ntdll, so a system without them leaves held_ false
    // instead of failing to load. A return of 0 is success. Tests must check held() first, because
    // without the lock a new thread could reach its procedure at any moment.
    loader_lock_hold() {
        const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        lock_ = reinterpret_cast<lock_fn>(GetProcAddress(ntdll, "LdrLockLoaderLock"));
        unlock_ = reinterpret_cast<unlock_fn>(GetProcAddress(ntdll, "LdrUnlockLoaderLock"));
        ULONG disposition = 0;
        held_ = lock_ != nullptr && unlock_ != nullptr && lock_(0, &disposition, &cookie_) == 0;
    }
    // Covers a test that leaves early through a failed ASSERT: a loader lock kept any longer would
    // block the start and exit of other threads in the process.
    ~loader_lock_hold() { release(); }
    loader_lock_hold(const loader_lock_hold&) = delete;
    loader_lock_hold& operator=(const loader_lock_hold&) = delete;

    bool held() const { return held_; }
    // Must run on the thread that took the lock, as the lock belongs to that thread. The flag is
    // cleared before unlocking, so an explicit release followed by the destructor unlocks once.
    void release() {
        if (held_) {
            held_ = false;
            unlock_(0, cookie_);
        }
    }

private:
    using lock_fn = LONG(NTAPI*)(ULONG, ULONG*, ULONG_PTR*);
    using unlock_fn = LONG(NTAPI*)(ULONG, ULONG_PTR);

    lock_fn lock_ = nullptr;
    unlock_fn unlock_ = nullptr;
    // Filled in by the lock call and handed back to the unlock call, which uses it to match the
    // two.
    ULONG_PTR cookie_ = 0;
    bool held_ = false;
};

// The join's first-wait budget for one scope.
class first_wait_budget {
public:
    // Setting the budget returns the one it replaces, and the destructor puts that back, so a
    // shortened first wait does not leak into later tests.
    explicit first_wait_budget(duration budget) : previous_(detail::set_join_first_wait_for_test(budget)) {}
    ~first_wait_budget() { detail::set_join_first_wait_for_test(previous_); }
    first_wait_budget(const first_wait_budget&) = delete;
    first_wait_budget& operator=(const first_wait_budget&) = delete;

private:
    duration previous_;
};

// If the ended state has another type, the answer has all bits set. That fails both kinds of check
// used below: equality with a few named bits, and a single bit expected to be 0.
uint32_t flags_of(const std::shared_ptr<thread>& t) {
    const auto state = std::dynamic_pointer_cast<impl::thread_ended_state>(t->ended_state());
    return state ? state->flags() : 0xFFFFFFFF;
}

TEST(thread, starts_named_registered_with_its_priority_and_joins) {
    std::wstring description;
    int priority = 0;
    bool in_task = false;
    bool listed = false;
    // Declared before it is assigned because the body captures it by reference and compares itself
    // with it. The body runs only after start(), when the assignment is done. The plain variables
    // above are written by the worker and read after the join, so they need no lock.
    std::shared_ptr<thread> worker;
    worker = thread::create("named_worker", [&] {
        description = test_support::read_thread_description();
        priority = GetThreadPriority(GetCurrentThread());
        // The cast selects the cancellation base of the thread object. With several interface
        // bases their addresses can differ, so both sides must be pointers to the same base.
        in_task = this_task_cancellation_instance().innermost() == static_cast<cancellation_ifc*>(worker.get());
        listed = the_thread_registry().find(GetCurrentThreadId()) == worker;
    });
    EXPECT_EQ(worker->thread_id(), 0u);
    worker->start(THREAD_PRIORITY_BELOW_NORMAL);
    EXPECT_NE(worker->thread_id(), 0u);
    ASSERT_TRUE(worker->join(test_support::hang_bound(duration::from_seconds(5))));
    EXPECT_EQ(description, L"named_worker");
    EXPECT_EQ(priority, THREAD_PRIORITY_BELOW_NORMAL);
    EXPECT_TRUE(in_task);
    EXPECT_TRUE(listed);
    EXPECT_EQ(the_thread_registry().find(worker->thread_id()), nullptr) << "unlisted at its end";
    EXPECT_TRUE(worker->is_ended());
    EXPECT_TRUE(worker->is_started());
    EXPECT_EQ(worker->kind(), runnable_kind::thread);
    // Equality rather than a bit test, so it also shows that the bit for a cancel before the start
    // is not set.
    EXPECT_EQ(flags_of(worker), impl::thread_ended_state::ended_bit | impl::thread_ended_state::started_bit);
    EXPECT_TRUE(worker->procedure_begun());
    EXPECT_THROW(worker->start(THREAD_PRIORITY_NORMAL), exceptions::fatal) << "one start per thread object";
}

TEST(thread, a_task_on_a_framework_thread_appends_its_name_to_the_description) {
    std::wstring during;
    std::wstring after;
    const auto worker = thread::create("desc_worker", [&] {
        // The task name is given as UTF-8 bytes and must arrive in the description as wide
        // characters: the bytes C3 A9 become the single character 00E9. The body reads the
        // description once inside the task and once after it, on the same thread.
        test_support::run_as_worker(make_task("copy \xC3\xA9t\xC3\xA9", [&] { during = test_support::read_thread_description(); }));
        after = test_support::read_thread_description();
    });
    worker->start(THREAD_PRIORITY_NORMAL);
    ASSERT_TRUE(worker->join(test_support::hang_bound(duration::from_seconds(5))));
    EXPECT_EQ(during, L"desc_worker - copy \u00e9t\u00e9");
    EXPECT_EQ(after, L"desc_worker") << "restored after the task";
}

// Sees the classic naming exception 0x406D1388 and copies its record.
class naming_exceptions {
public:
    // The instance pointer is set before the handler is registered, and the destructor undoes the
    // two in reverse, so the handler does not run for this object once it is going away. The
    // pointer is a single static, so two recorders must not exist at the same time.
    naming_exceptions() {
        current() = this;
        // The 1 puts this handler at the front of the vectored handlers, so it sees the exception
        // before those already registered and before any frame-based handler.
        handler_ = AddVectoredExceptionHandler(1, &record);
    }
    ~naming_exceptions() {
        RemoveVectoredExceptionHandler(handler_);
        current() = nullptr;
    }
    naming_exceptions(const naming_exceptions&) = delete;
    naming_exceptions& operator=(const naming_exceptions&) = delete;

    struct seen {
        ULONG_PTR type;
        std::string name;
        ULONG_PTR thread_id;
        ULONG_PTR flags;
    };
    std::vector<seen> records;

private:
    // A vectored handler gets no user argument, so the static callback finds the recorder through
    // this pointer.
    static naming_exceptions*& current() {
        static naming_exceptions* instance = nullptr;
        return instance;
    }
    // Takes an exception only if it carries the naming code, has four parameters and names the
    // very thread that raised it. The name is copied into a string at once, so the record does not
    // depend on the raiser's pointer later. Continuing the search leaves the exception to whoever
    // handles it normally.
    static LONG CALLBACK record(EXCEPTION_POINTERS* pointers) {
        const EXCEPTION_RECORD* r = pointers->ExceptionRecord;
        if (current() != nullptr && r->ExceptionCode == detail::thread_naming_exception && r->NumberParameters == 4 &&
            GetCurrentThreadId() == r->ExceptionInformation[2]) {
            current()->records.push_back({r->ExceptionInformation[0],
                                          reinterpret_cast<const char*>(r->ExceptionInformation[1]),
                                          r->ExceptionInformation[2], r->ExceptionInformation[3]});
        }
        return EXCEPTION_CONTINUE_SEARCH;
    }
    void* handler_ = nullptr;
};

HRESULT WINAPI failing_setter(HANDLE, PCWSTR) {
    return E_FAIL;
}

HRESULT WINAPI wine_like_setter(HANDLE, PCWSTR) {
    return 0x10000000;  // a success code that is not S_OK
}

// Success is judged by the sign of the HRESULT, not by equality with S_OK: E_FAIL has the top bit
// set and leads to the classic exception, 0x10000000 has it clear and must not. A null setter
// stands for a system without the function.
TEST(thread_naming, the_classic_exception_names_threads_where_setting_is_missing_or_fails) {
    const struct {
        const char* what;
        detail::set_description_fn setter;
        bool classic;
    } rows[] = {
        {"missing", nullptr, true},
        {"failing", &failing_setter, true},
        {"succeeding with 0x10000000", &wine_like_setter, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        naming_exceptions seen;
        detail::name_current_thread_with("classic name", row.setter);
        if (!row.classic) {
            EXPECT_TRUE(seen.records.empty());
            continue;
        }
        // An ASSERT, because the lines below index the first record and would read past the end of
        // an empty vector.
        ASSERT_EQ(seen.records.size(), 1u);
        EXPECT_EQ(seen.records[0].type, 0x1000u);
        EXPECT_EQ(seen.records[0].name, "classic name");
        EXPECT_EQ(seen.records[0].thread_id, GetCurrentThreadId());
        EXPECT_EQ(seen.records[0].flags, 0u);
    }
}

// The worker collects its answers in order and the main thread compares them after the join. The
// first six come without a cancel. Then the worker sleeps without limit, and a single cancel must
// end that sleep, the wait after it and the last sleep_for, which shows that a cancellation stays
// in force and is not used up by the first call that sees it.
TEST(thread, sleeps_and_waits_report_wake_ups_time_outs_objects_and_cancellation) {
    const win::unique_handle unsignalled(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    const win::unique_handle signalled(CreateEventW(nullptr, TRUE, TRUE, nullptr));
    const win::unique_handle mutex(CreateMutexW(nullptr, FALSE, nullptr));
    // Takes the mutex on another thread and does not release it. When that thread is gone, Windows
    // gives the mutex to the next waiter as abandoned, which is the case the third wait needs.
    background_call abandon([&] { WaitForSingleObject(mutex.get(), 0); });
    ASSERT_TRUE(abandon.finished_within(2000));
    std::vector<int32_t> results;
    bool slept_cancelled = false;
    int32_t waited_cancelled = 0;
    wait_outcome woken = wait_outcome::failed;
    bool sleep_for_threw = false;
    const test_event ready;
    std::shared_ptr<thread> worker;
    worker = thread::create("waiter", [&] {
        const HANDLE two[2] = {unsignalled.get(), signalled.get()};
        const HANDLE abandoned[1] = {mutex.get()};
        // The count is 1, so only the unsignalled event is waited on and the 30 ms run out. The
        // next call passes both handles and answers 1, the index of the signalled one.
        results.push_back(worker->wait_for_objects(two, 1, 30));
        // Each of these is answered at once; their bounds only end a hang.
        results.push_back(worker->wait_for_objects(two, 2, test_support::hang_bound_ms(1000)));
        results.push_back(worker->wait_for_objects(abandoned, 1, test_support::hang_bound_ms(1000)));
        // An abandoned wait still gives ownership, so this thread now holds the mutex and must
        // release it itself. The answer for it is the plain index 0, just as for a signalled
        // object.
        ReleaseMutex(mutex.get());
        // The wake comes before the wait and is remembered: the next wait answers woken although
        // nothing else happens. It is also used up by that wait, so the one after it, with a bound
        // of 0, times out.
        worker->wake();
        results.push_back(worker->wait_for_objects(two, 1, test_support::hang_bound_ms(1000)));
        results.push_back(worker->wait_for_objects(two, 1, 0));
        worker->wake();
        woken = this_task::wait_for_object(unsignalled.get(), test_support::hang_bound(duration::from_seconds(1)));
        results.push_back(worker->sleep(0) ? 1 : 0);
        // Set just before the endless sleep. Without it the main thread could cancel during the
        // earlier waits and change their recorded answers.
        ready.set();
        slept_cancelled = worker->sleep(INFINITE);
        waited_cancelled = worker->wait_for_objects(two, 1, INFINITE);
        try {
            this_task::sleep_for(duration::unlimited());
        } catch (const canceled_exception&) {
            sleep_for_threw = true;
        }
    });
    worker->start(THREAD_PRIORITY_NORMAL);
    ASSERT_TRUE(ready.wait(5000));
    // Shows that the sleep does not end on its own, so its end further down can be put down to the
    // cancel.
    EXPECT_FALSE(worker->join(duration::from_milliseconds(200))) << "sleeps without limit";
    EXPECT_FALSE(worker->cancel());
    ASSERT_TRUE(worker->join(test_support::hang_bound(duration::from_seconds(5))));
    EXPECT_EQ(results, (std::vector<int32_t>{wait_timed_out, 1, 0, wait_woken, wait_timed_out, 0}));
    EXPECT_EQ(woken, wait_outcome::woken);
    EXPECT_TRUE(slept_cancelled);
    EXPECT_EQ(waited_cancelled, wait_cancelled);
    EXPECT_TRUE(sleep_for_threw);
}

// The thread has more than one interface base, so a query must return the address of the right
// one. An id and its older version lead to the same base, and the common base id is answered
// through the cancellation part. The last check goes sideways, from the cancellation part to the
// sleep part, and an id the thread does not serve gives null.
TEST(thread, answers_cancellation_and_sleep_ids) {
    const auto t = thread::create("ids", [] {});
    versioned_ifc* sleep_part = static_cast<sleep_ifc_2*>(t.get());
    versioned_ifc* cancellation_part = static_cast<cancellation_ifc*>(t.get());
    EXPECT_EQ(t->query(sleep_ifc_2::id), sleep_part);
    EXPECT_EQ(t->query(sleep_ifc::id), sleep_part);
    EXPECT_EQ(t->query(cancellation_ifc::id), cancellation_part);
    EXPECT_EQ(t->query(versioned_ifc::id), cancellation_part);
    EXPECT_EQ(t->query(this_task_cancellation_ifc::id), nullptr);
    EXPECT_EQ(query_interface<sleep_ifc_2>(cancellation_part), static_cast<sleep_ifc_2*>(t.get()));
}

TEST(thread, a_join_with_a_budget_gives_up_without_killing) {
    const test_event may_end;
    const auto worker = thread::create("busy", [&] { may_end.wait(10000); });
    worker->start(THREAD_PRIORITY_NORMAL);
    const ULONGLONG before = GetTickCount64();
    EXPECT_FALSE(worker->join(duration::from_milliseconds(300)));
    // The bound is 250 and not 300 because GetTickCount64 advances in steps of several
    // milliseconds, so a full 300 ms wait can measure a little less.
    EXPECT_GE(GetTickCount64() - before, 250u);
    // Asks the system thread itself, not the framework's state: its handle is signalled as soon as
    // the thread is gone, so a time-out proves that the failed join did not terminate it.
    EXPECT_EQ(WaitForSingleObject(worker->handle().get(), 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "still alive";
    may_end.set();
    EXPECT_TRUE(worker->join(duration::unlimited()));
}

TEST(thread, a_self_join_answers_false_at_once) {
    // Starts as true, so the false checked at the end must have come from the inner join. With an
    // unlimited budget, a thread that really waited for itself would never finish.
    bool joined = true;
    std::shared_ptr<thread> worker;
    worker = thread::create("self joiner", [&] { joined = worker->join(duration::unlimited()); });
    worker->start(THREAD_PRIORITY_NORMAL);
    ASSERT_TRUE(worker->join(test_support::hang_bound(duration::from_seconds(5))));
    EXPECT_FALSE(joined);
}

TEST(thread, a_join_of_a_thread_never_started_throws) {
    const auto idle = thread::create("never started", [] {});
    try {
        idle->join(duration::from_seconds(1));
        FAIL() << "no exception";
    } catch (const thread_not_started& e) {
        EXPECT_STREQ(e.what(), "Thread not started yet.");
    }
    EXPECT_FALSE(idle->is_ended());
}

// Cancelling an unstarted thread ends it, yet one start is still accepted and creates a system
// thread whose procedure skips the body. The join with a zero budget therefore succeeds without
// waiting for that thread, and the run count and registry are checked only after its handle is
// signalled.
TEST(thread, cancelled_before_its_start_it_ends_at_once_without_its_body) {
    std::atomic<int> runs{0};
    const auto worker = thread::create("too late", [&] { ++runs; });
    EXPECT_FALSE(worker->cancel());
    EXPECT_TRUE(worker->is_ended());
    worker->start(THREAD_PRIORITY_NORMAL);
    EXPECT_TRUE(worker->join(duration::from_microseconds(0)));
    EXPECT_EQ(WaitForSingleObject(worker->handle().get(), test_support::hang_bound_ms(5000)), WAIT_OBJECT_0)
        << "the procedure did nothing";
    EXPECT_EQ(runs.load(), 0);
    EXPECT_EQ(the_thread_registry().find(worker->thread_id()), nullptr);
}

TEST(thread_before_procedure, a_cancel_that_comes_first_wins_and_the_procedure_does_nothing) {
    std::atomic<int> runs{0};
    auto worker = thread::create("stuck in start-up", [&] { ++runs; });
    const std::weak_ptr<thread> watched = worker;
    // Must be taken before start(), or the new thread might reach its procedure before the cancel.
    // Being declared after the worker, it is also released first when the test leaves early.
    loader_lock_hold loader_lock;
    ASSERT_TRUE(loader_lock.held());
    worker->start(THREAD_PRIORITY_NORMAL);
    EXPECT_FALSE(worker->cancel());
    EXPECT_TRUE(worker->join(duration::from_microseconds(0))) << "ended at once";
    EXPECT_FALSE(worker->procedure_begun());
    // Taken while the thread object is still reachable: after the reset the handle is the
    // remaining way to wait for the system thread.
    const win::shared_handle handle = worker->handle();
    worker.reset();
    // Has to come before the wait, since the new thread can neither begin nor finish while the
    // lock is held. With the test's reference gone, the weak pointer expires only when the running
    // procedure drops its own, which a terminated thread would not do.
    loader_lock.release();
    ASSERT_EQ(WaitForSingleObject(handle.get(), test_support::hang_bound_ms(5000)), WAIT_OBJECT_0);
    EXPECT_EQ(runs.load(), 0);
    EXPECT_TRUE(watched.expired()) << "the procedure ran and let go of its own reference: nothing was killed";
}

// When the first wait, 200 ms here, ends and the procedure has not begun, the join marks the
// thread as cancelled before its start and answers true, although its budget is unlimited and the
// system thread still exists. The flags then hold the ended bit without the started bit, and a
// procedure that begins later sees the mark and skips its body.
TEST(thread_before_procedure, a_long_join_marks_a_thread_that_never_began_and_does_not_kill_it) {
    const first_wait_budget budget(duration::from_milliseconds(200));
    std::atomic<int> runs{0};
    auto worker = thread::create("never scheduled", [&] { ++runs; });
    const std::weak_ptr<thread> watched = worker;
    loader_lock_hold loader_lock;
    ASSERT_TRUE(loader_lock.held());
    worker->start(THREAD_PRIORITY_NORMAL);
    const ULONGLONG before = GetTickCount64();
    EXPECT_TRUE(worker->join(duration::unlimited()));
    EXPECT_GE(GetTickCount64() - before, 150u) << "after the first wait";
    EXPECT_EQ(flags_of(worker), impl::thread_ended_state::ended_bit |
                                    impl::thread_ended_state::cancelled_before_start_bit);
    const win::shared_handle handle = worker->handle();
    EXPECT_EQ(WaitForSingleObject(handle.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "not terminated";
    worker.reset();
    loader_lock.release();
    ASSERT_EQ(WaitForSingleObject(handle.get(), test_support::hang_bound_ms(5000)), WAIT_OBJECT_0);
    // Starts at 1 so that the 0 compared below must have been written by the call.
    DWORD exit_code = 1;
    GetExitCodeThread(handle.get(), &exit_code);
    EXPECT_EQ(exit_code, 0u);
    EXPECT_EQ(runs.load(), 0);
    EXPECT_TRUE(watched.expired()) << "the procedure ran to its end";
}

TEST(thread, a_join_budget_shorter_than_the_first_wait_returns_false) {
    const first_wait_budget budget(duration::from_milliseconds(100));
    const test_event began;
    const test_event may_end;
    const auto worker = thread::create("slow", [&] {
        began.set();
        may_end.wait(10000);
    });
    worker->start(THREAD_PRIORITY_NORMAL);
    // A thread that has not begun when the first wait ends is marked as never begun (and the
    // join answers true); under load that can take longer than 100 ms, so the join starts once
    // the procedure runs.
    ASSERT_TRUE(began.wait(5000));
    // The first wait is over after 100 ms. As the procedure has begun, the thread is not marked,
    // and the join goes on for the remaining 300 ms before it answers false.
    EXPECT_FALSE(worker->join(duration::from_milliseconds(400))) << "first wait 100 ms, then the rest";
    EXPECT_EQ(flags_of(worker) & impl::thread_ended_state::cancelled_before_start_bit, 0u);
    may_end.set();
    EXPECT_TRUE(worker->join(test_support::hang_bound(duration::from_seconds(5))));
}

TEST(thread, a_framework_thread_ends_only_after_its_own_reference_is_gone) {
    const test_event may_end;
    auto worker = thread::create("self holder", [&] { may_end.wait(5000); });
    worker->start(THREAD_PRIORITY_NORMAL);
    const std::weak_ptr<thread> watched = worker;
    // The ended state is a separate object that outlives the thread object, so the end can be
    // awaited without a reference that would itself keep the thread alive. Since the weak pointer
    // is checked right after this wait with no further delay, the thread must drop its own
    // reference before it signals the end.
    const std::shared_ptr<ended_state_ifc> ended = worker->ended_state();
    worker.reset();
    EXPECT_FALSE(watched.expired()) << "the running thread keeps itself alive";
    may_end.set();
    ASSERT_TRUE(ended->wait(test_support::hang_bound(duration::from_seconds(5))));
    EXPECT_TRUE(watched.expired());
}

// The three bodies cover an exception with a text, a thrown value without one, and a cancellation.
// All three are kept as the thread's failure, but a cancellation is a normal end and is neither
// reported as an anomaly nor logged.
TEST(thread, unhandled_failures_are_reported_and_logged_once) {
    const struct {
        const char* name;
        std::function<void()> body;
        bool reported;
        const char* description;
    } rows[] = {
        {"std thrower", [] { throw std::runtime_error("thread broke"); }, true, "thread broke"},
        {"odd thrower", [] { throw 5; }, true, "unknown exception"},
        {"cancelled body", [] { throw canceled_exception(); }, false, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const test_support::anomaly_recorder anomalies;
        const test_support::log_capture log;
        {
            // The inner block destroys the thread object before the log is read, so anything
            // logged at its destruction is part of the text checked below.
            const auto worker = thread::create(row.name, row.body);
            worker->start(THREAD_PRIORITY_NORMAL);
            ASSERT_TRUE(worker->join(test_support::hang_bound(duration::from_seconds(5))));
            EXPECT_NE(worker->failure(), nullptr);
        }
        EXPECT_EQ(anomalies.contains("Unhandled exception in thread"), row.reported);
        const std::string text = log.text();
        EXPECT_EQ(text.find("without a caller check"), std::string::npos) << text;
        if (row.description == nullptr) {
            EXPECT_EQ(text.find(row.name), std::string::npos) << text;
        } else {
            EXPECT_NE(text.find(std::string("'") + row.name + "' thread failed."), std::string::npos) << text;
            EXPECT_NE(text.find(row.description), std::string::npos) << text;
        }
    }
}

DWORD WINAPI return_at_once(void*) {
    return 0;
}

// The system thread is a plain one that never marks the state as ended. The state notices through
// the handle that its runner is gone, so even an unlimited wait returns. Once the end is marked,
// the same dead runner no longer counts as killed.
TEST(thread_ended_state, a_thread_gone_without_its_end_is_reported_as_killed) {
    const test_support::anomaly_recorder anomalies;
    impl::thread_ended_state ended;
    HANDLE plain = CreateThread(nullptr, 0, &return_at_once, nullptr, 0, nullptr);
    ASSERT_NE(plain, nullptr);
    // The shared handle takes over closing the raw one. The raw value is still used below, which
    // is fine as long as this object lives.
    const win::shared_handle handle{win::unique_handle(plain)};
    ended.set_runner(GetThreadId(plain), handle);
    ASSERT_EQ(WaitForSingleObject(plain, test_support::hang_bound_ms(5000)), WAIT_OBJECT_0);
    EXPECT_TRUE(ended.runner_died());
    EXPECT_TRUE(ended.wait(duration::unlimited())) << "counts as ended";
    EXPECT_TRUE(anomalies.contains("Thread was killed"));
    ended.mark_ended();
    EXPECT_FALSE(ended.runner_died());
}

// Two outcomes of the same call: threads that sleep in this_task end through the cancel, while one
// blocked on a plain event gets the cancel but does not react, so the call gives up after 300 ms
// and answers false. The registry is shared with the other tests, so a thread left running by one
// of them would count here too.
TEST(thread_registry, join_all_cancels_sleepers_and_gives_up_on_the_stuck) {
    std::vector<std::shared_ptr<thread>> sleepers;
    for (int i = 0; i < 3; ++i) {
        sleepers.push_back(thread::create("sleeper", [] { this_task::sleep_for(duration::unlimited()); }));
        sleepers.back()->start(THREAD_PRIORITY_NORMAL);
    }
    for (const auto& sleeper : sleepers) {
        EXPECT_EQ(the_thread_registry().find(sleeper->thread_id()), sleeper);
    }
    EXPECT_TRUE(the_thread_registry().join_all(test_support::hang_bound(duration::from_seconds(10))));
    for (const auto& sleeper : sleepers) {
        EXPECT_TRUE(sleeper->is_ended());
        EXPECT_TRUE(sleeper->is_cancelled());
    }

    const test_event running;
    const test_event may_end;
    const auto stuck = thread::create("uncancellable", [&] {
        running.set();
        may_end.wait(10000);
    });
    stuck->start(THREAD_PRIORITY_NORMAL);
    ASSERT_TRUE(running.wait(5000)) << "begun, so a cancel cannot end it before its procedure";
    EXPECT_FALSE(the_thread_registry().join_all(duration::from_milliseconds(300)));
    EXPECT_TRUE(stuck->is_cancelled());
    // The body refers to events on this stack, so it must be let go and joined before the test
    // returns.
    may_end.set();
    EXPECT_TRUE(stuck->join(test_support::hang_bound(duration::from_seconds(5))));
    EXPECT_TRUE(the_thread_registry().snapshot().empty());
}

// The counts are taken before any worker exists and compared after the inner block has dropped all
// references. A join can return a little before the system thread has left, so the handles are
// kept outside the block and waited on before counting.
TEST(thread, threads_and_runnables_come_back_to_the_baseline) {
    const int threads_before = test_support::count_own_threads();
    const int32_t runnables_before = detail::live_runnables();
    const int32_t ended_before = detail::live_ended_states();
    std::vector<win::shared_handle> handles;
    {
        std::vector<std::shared_ptr<thread>> workers;
        for (int i = 0; i < 10; ++i) {
            workers.push_back(thread::create("short lived", [] {}));
            workers.back()->start(THREAD_PRIORITY_NORMAL);
            handles.push_back(workers.back()->handle());
        }
        for (const auto& worker : workers) {
            ASSERT_TRUE(worker->join(test_support::hang_bound(duration::from_seconds(5))));
        }
    }
    for (const win::shared_handle& handle : handles) {
        ASSERT_EQ(WaitForSingleObject(handle.get(), test_support::hang_bound_ms(5000)), WAIT_OBJECT_0);
    }
    // Threads of earlier tests (retiring pool workers) may still be leaving, never arriving.
    EXPECT_LE(test_support::count_own_threads(), threads_before);
    EXPECT_EQ(detail::live_runnables(), runnables_before);
    EXPECT_EQ(detail::live_ended_states(), ended_before);
}

// A step that returns hands back its result, one that throws its failure, on the caller's thread.
TEST(abandonable_step, the_steps_end_is_the_callers) {
    int result = 0;
    // The second callable is the caller's question, asked while it waits; an empty one lets the
    // wait go on. Capturing a local by reference works here because the caller stays until the
    // step has returned.
    run_abandonable_step([&result](const std::atomic<bool>&) { result = 7; }, [] {});
    EXPECT_EQ(result, 7);
    EXPECT_THROW(run_abandonable_step([](const std::atomic<bool>&) { throw std::runtime_error("step"); }, [] {}),
                 std::runtime_error);
}

// The caller leaves a step that does not end when its question throws, at once and with what it
// threw; the step, still running on what it owns, learns that it was left and ends then.
TEST(abandonable_step, the_caller_leaves_a_blocked_step_which_learns_it_was_left) {
    struct owned {
        test_event release;
        test_event saw_left;
    };
    // Shared and captured by value: the step goes on after the caller has left, so it must own its
    // events and may not refer to the caller's stack.
    const auto state = std::make_shared<owned>();
    int questions = 0;
    try {
        run_abandonable_step(
            [state](const std::atomic<bool>& abandoned) {
                state->release.wait(10000);
                // Read after the release, long after the caller has gone, so the flag behind this
                // reference has to outlive the call that passed it.
                if (abandoned) {
                    state->saw_left.set();
                }
            },
            [&questions] {
                // The first two questions return and the wait continues; the third throws, which
                // ends the call with that exception. The count checked below is still 3, so no
                // further question follows the failure.
                if (++questions == 3) {
                    throw std::runtime_error("leave");
                }
            });
        ADD_FAILURE() << "the wait did not end with the question's failure";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "leave");
    }
    EXPECT_EQ(questions, 3);
    // Proves that the caller returned while the step was still blocked: had the step run on, it
    // would have seen the flag and set this event.
    EXPECT_TRUE(state->saw_left.still_unset_after(200));
    state->release.set();
    EXPECT_TRUE(state->saw_left.wait(5000));
}

// With a time bound: a step that returns in time hands back its end; one that blocks past the
// bound is left, told so, and ends by itself on what it owns; a bound of zero starts nothing.
TEST(abandonable_step, a_bounded_step_is_left_when_its_bound_passes) {
    int result = 0;
    // Far longer than either quick step needs, so these two calls end through the step and not
    // through the bound.
    const std::chrono::milliseconds ample = test_support::hang_bound(std::chrono::seconds(60));
    EXPECT_TRUE(run_step_within([&result](const std::atomic<bool>&) { result = 7; }, ample));
    EXPECT_EQ(result, 7);
    EXPECT_THROW(run_step_within([](const std::atomic<bool>&) { throw std::runtime_error("step"); }, ample),
                 std::runtime_error);

    struct owned {
        test_event release;
        test_event saw_left;
    };
    const auto state = std::make_shared<owned>();
    // The step would block for up to 60 s against a bound of 200 ms, so the false comes from the
    // bound. No exception is involved, unlike the caller's question above: a step left behind is
    // told by the return value.
    EXPECT_FALSE(run_step_within(
        [state](const std::atomic<bool>& abandoned) {
            state->release.wait(60000);
            if (abandoned) {
                state->saw_left.set();
            }
        },
        std::chrono::milliseconds(200)));
    EXPECT_TRUE(state->saw_left.still_unset_after(100));
    state->release.set();
    EXPECT_TRUE(state->saw_left.wait(10000));

    bool ran = false;
    EXPECT_FALSE(run_step_within([&ran](const std::atomic<bool>&) { ran = true; }, std::chrono::milliseconds(0)));
    EXPECT_FALSE(ran);
}

// Child side of join_all_at_exit: a framework thread that no cancellation reaches is still
// running when the process exits; the anomalies seen at exit go to the standard output.
TEST(thread_exit_child, leave_a_stuck_thread_behind) {
    if (!test_support::child_report_path()) {
        GTEST_SKIP() << "runs only as a child of thread_exit.join_all_at_exit_has_a_budget";
    }
    // Set up before the thread starts, so it is in place when the process exits and the failed
    // join is noticed.
    test_support::print_anomalies_at_exit();
    // A short budget keeps the child from waiting long at its exit for a thread that will not end.
    detail::set_exit_join_budget_for_test(duration::from_milliseconds(300));
    const test_event* never = new test_event;  // still waited on while the process exits
    const test_event running;
    const auto stuck = thread::create("stuck at exit", [never, &running] {
        running.set();
        // Waits on the plain event and not through this_task, so a cancel does not wake it.
        never->wait(INFINITE);
    });
    stuck->start(THREAD_PRIORITY_NORMAL);
    // Makes sure the body has begun. Otherwise a cancel at exit could end the thread before its
    // procedure, and there would be nothing to report.
    ASSERT_TRUE(running.wait(5000));
}

TEST(thread_exit, join_all_at_exit_has_a_budget) {
    // Runs the named test in a process of its own, because what is checked happens after that test
    // has returned, while the process exits.
    const std::string output =
        test_support::run_exiting_child(L"thread_exit_child.leave_a_stuck_thread_behind", L"tasks_exit_join.txt");
    EXPECT_NE(output.find("anomaly: Framework threads did not end at exit.\n"), std::string::npos) << output;
}

// Child side of final_shutdown: loads the probe DLL and keeps it, so its detach runs at exit.
TEST(final_shutdown_child, load_probe) {
    const std::optional<std::wstring> report = test_support::child_report_path();
    if (!report) {
        GTEST_SKIP() << "runs only as a child of final_shutdown.waits_answer_ended_and_slim_locks_are_skipped";
    }
    // Set before the library is loaded, so the variable is already there when the DLL is attached.
    ASSERT_TRUE(SetEnvironmentVariableW(L"ZEL_SHUTDOWN_REPORT", report->c_str()));
    const std::wstring probe = test_support::beside_own_executable(L"tasks_shutdown_probe.dll");
    ASSERT_NE(LoadLibraryW(probe.c_str()), nullptr) << GetLastError();
}

TEST(final_shutdown, waits_answer_ended_and_slim_locks_are_skipped) {
    // Compares the whole report, so a missing entry fails just like a wrong value.
    EXPECT_EQ(test_support::child_test_report(L"final_shutdown_child.load_probe", L"tasks_final_shutdown.txt"),
              "attach=0 exit=1 task=1 thread=1 lock=1");
}

} // namespace
} // namespace zel::tasklib
