// Cancellation records, callback registrations and the current-task object.
#include "log_capture.h"
#include "task_hang_bound.h"

#include "framework/core/tests/test_threads.h"

#include "framework/tasks/cancellation/canceled_exception.h"
#include "framework/tasks/cancellation/cancellation.h"
#include "framework/tasks/cancellation/cancellation_registration.h"
#include "framework/tasks/cancellation/this_task.h"
#include "framework/tasks/cancellation/this_task_cancellation.h"

#include <gtest/gtest.h>

#include <exception>
#include <stdexcept>
#include <type_traits>
#include <vector>

namespace zel::tasklib {
namespace {

using test_support::background_call;
using test_support::test_event;

// Checks cancellation from the single record up to the waits that obey it. A record keeps a flag
// and its callbacks; the first cancel sets the flag and runs the callbacks in order, and later
// ones only answer true. Records pushed on a thread's stack make up its current task, which counts
// as cancelled as soon as one of them is. this_task asks that stack, so the sleeps and waits work
// on threads with and without a task.
class record : public cancellation_base {};

// Pushes an object on the calling thread's stack for one scope.
class stacked {
public:
    // Only a pointer to the object is handed over, so the object has to outlive this scope. pop()
    // names no object, so nested guards must end in reverse order, as local variables do.
    explicit stacked(cancellation_ifc& object) { this_task_cancellation_instance().push(&object); }
    ~stacked() { this_task_cancellation_instance().pop(); }
    stacked(const stacked&) = delete;
    stacked& operator=(const stacked&) = delete;
};

// Handlers that log std::exception failures let a cancelled wait pass.
static_assert(!std::is_base_of_v<std::exception, canceled_exception>);
// A catch of std::exception misses a cancellation, but catch (...) still gets it and has to
// rethrow it.
static_assert(std::is_base_of_v<exceptions::special_handlig_exception_base, canceled_exception>);

TEST(cancellation, cancel_once_then_answer_already_cancelled) {
    record r;
    int calls = 0;
    const registration cookie = register_cancellation_callback(&r, [&] { ++calls; });
    EXPECT_FALSE(r.is_cancelled());
    EXPECT_FALSE(r.cancel());
    EXPECT_TRUE(r.is_cancelled());
    EXPECT_TRUE(r.cancel());
    EXPECT_EQ(calls, 1) << "the second cancel runs no callback";
}

TEST(cancellation, callbacks_registered_after_the_cancel_never_run) {
    record r;
    r.cancel();
    int calls = 0;
    // The record is cancelled already, and the registration neither calls back at once nor gets
    // called by the second cancel.
    const registration cookie = register_cancellation_callback(&r, [&] { ++calls; });
    r.cancel();
    EXPECT_EQ(calls, 0);
}

TEST(cancellation, registrations_count_and_cookies_unregister) {
    struct counting : cancellation_callback {
        int calls = 0;
        void on_cancelled(cancellation_ifc&) override { ++calls; }
    } twice, removed;
    record r;
    r.register_callback(&twice);
    r.register_callback(&twice);
    // Takes away one of the two registrations, not both: 2 - 1 leaves the single call expected
    // below.
    r.unregister_callback(&twice);
    r.unregister_callback(&removed);  // never registered: ignored
    std::vector<cancellation_ifc*> seen;
    registration cookie = register_cancellation_callback(&r, [&](cancellation_ifc& c) { seen.push_back(&c); });
    registration released = register_cancellation_callback(&r, [&] { ++removed.calls; });
    // Resetting the cookie unregisters the callback, so it has to be kept for as long as the
    // callback is wanted.
    released.reset();
    EXPECT_FALSE(register_cancellation_callback(nullptr, [] {})) << "a null object gives an empty cookie";
    r.cancel();
    EXPECT_EQ(twice.calls, 1) << "one registration is left";
    EXPECT_EQ(removed.calls, 0);
    EXPECT_EQ(seen, (std::vector<cancellation_ifc*>{&r}));
}

TEST(cancellation, a_callback_may_unregister_a_later_one) {
    record r;
    int later_calls = 0;
    // Declared before the first callback, which captures it, but filled after that callback is
    // registered. Callbacks run in the order of registration, so the first one removes this one
    // before its turn comes.
    registration later;
    // This reset happens inside the running cancel, on the same thread, and must not wait for that
    // cancel to finish, or the test would hang.
    const registration first = register_cancellation_callback(&r, [&] { later.reset(); });
    later = register_cancellation_callback(&r, [&] { ++later_calls; });
    r.cancel();
    EXPECT_EQ(later_calls, 0);
}

TEST(cancellation, every_callback_runs_when_some_throw_and_the_first_failure_comes_back) {
    record r;
    std::vector<int> order;
    const registration a = register_cancellation_callback(&r, [&] {
        order.push_back(1);
        throw std::runtime_error("first callback broke");
    });
    const registration b = register_cancellation_callback(&r, [&] { order.push_back(2); });
    const registration c = register_cancellation_callback(&r, [&] {
        order.push_back(3);
        // Not a std::exception, so there is no message to log and the line says "unknown
        // exception" instead.
        throw 42;
    });
    const registration d = register_cancellation_callback(&r, [&] {
        order.push_back(4);
        // A cancellation coming out of a callback is not treated as a failure: it is neither
        // logged nor allowed to replace the first error.
        throw canceled_exception();
    });
    const test_support::log_capture log;
    try {
        r.cancel();
        FAIL() << "the first failure is rethrown";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "first callback broke");
    }
    // All four ran, although the first, third and fourth threw.
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_TRUE(r.is_cancelled());
    const std::string text = log.text();
    EXPECT_NE(text.find("A cancellation callback failed.\n"), std::string::npos) << text;
    EXPECT_NE(text.find("first callback broke"), std::string::npos) << text;
    EXPECT_NE(text.find("unknown exception"), std::string::npos) << text;
    // The search starts at the third callback's text, the last one that should be logged. Another
    // headline after it could only come from the fourth callback.
    EXPECT_EQ(text.find("A cancellation callback failed.", text.find("unknown exception")), std::string::npos)
        << "the canceled_exception writes no line: " << text;
}

TEST(cancellation, unregistering_waits_for_a_running_cancel) {
    record r;
    const test_event inside;
    const test_event may_return;
    registration cookie = register_cancellation_callback(&r, [&] {
        inside.set();
        // Bounded, so that a failing test still ends.
        may_return.wait(5000);
    });
    background_call canceller([&] { r.cancel(); });
    // The callback must be running before the cookie is reset; an earlier reset would just remove
    // it and have nothing to wait for.
    ASSERT_TRUE(inside.wait(2000));
    background_call unregistering([&] { cookie.reset(); });
    EXPECT_TRUE(unregistering.still_running_after(200)) << "the callback still runs";
    may_return.set();
    EXPECT_TRUE(unregistering.finished_within(2000));
    EXPECT_TRUE(canceller.finished_within(2000));
}

TEST(current_task, a_plain_thread_has_no_task) {
    this_task_cancellation_ifc& current = this_task_cancellation_instance();
    EXPECT_FALSE(current.in_task());
    EXPECT_FALSE(current.is_cancelled());
    EXPECT_EQ(current.sleep_interface(), nullptr);
    EXPECT_EQ(current.outermost(), nullptr);
    EXPECT_EQ(current.innermost(), nullptr);
    EXPECT_FALSE(current.cancel_innermost());
    // False says that the sleep was not cut short by a cancellation; a cancelled stack answers
    // true.
    EXPECT_FALSE(current.sleep(0)) << "a plain sleep";
    EXPECT_FALSE(this_task::is_cancelled());
    // 999 microseconds are less than one whole millisecond and round down to a wait of 0, which
    // must still be accepted without a task.
    EXPECT_NO_THROW(this_task::sleep_for(duration::from_microseconds(999)));
    current.pop();  // an empty stack stays alone
    EXPECT_FALSE(current.in_task());
}

TEST(current_task, answers_its_interface_ids) {
    this_task_cancellation_ifc& current = this_task_cancellation_instance();
    for (const GUID& id : {this_task_cancellation_ifc::id, this_task_cancellation_ifc::id_first,
                           this_task_cancellation_ifc::id_third, versioned_ifc::id}) {
        EXPECT_EQ(current.query(id), &current);
    }
    EXPECT_EQ(current.query(cancellation_ifc::id), nullptr);
    record r;
    EXPECT_EQ(query_interface<cancellation_ifc>(&r), &r);
    EXPECT_EQ(r.query(versioned_ifc::id), &r);
    // An interface that the object does not have gives null, not an exception.
    EXPECT_EQ(query_interface<sleep_ifc>(&r), nullptr);
}

TEST(current_task, the_stack_is_per_thread_and_cancelled_by_any_of_its_objects) {
    this_task_cancellation_ifc& current = this_task_cancellation_instance();
    record outer;
    record inner;
    const stacked first(outer);
    {
        const stacked second(inner);
        EXPECT_TRUE(current.in_task());
        EXPECT_EQ(current.outermost(), &outer);
        EXPECT_EQ(current.innermost(), &inner);
        EXPECT_TRUE(current.contains(&outer));
        // Starts as true, so the check below fails unless the other thread really wrote its
        // answer.
        bool other_in_task = true;
        // The reference was fetched on this thread but is used on another: the stack is looked up
        // by the calling thread, not by where the reference came from.
        background_call other([&] { other_in_task = current.in_task() || current.contains(&outer); });
        ASSERT_TRUE(other.finished_within(2000));
        EXPECT_FALSE(other_in_task) << "another thread has its own stack";
        int calls = 0;
        const registration cookie = register_cancellation_callback_without_cancelation_check([&] { ++calls; });
        outer.cancel();
        EXPECT_TRUE(this_task::is_cancelled()) << "the inner code sees the outer cancellation";
        EXPECT_FALSE(inner.is_cancelled());
        // The answer belongs to the innermost object alone. It was not cancelled yet, so this is
        // false although the stack already counted as cancelled.
        EXPECT_FALSE(current.cancel_innermost());
        EXPECT_TRUE(inner.is_cancelled());
        // One call came from outer.cancel() and one from cancel_innermost(), through a single
        // cookie.
        EXPECT_EQ(calls, 2) << "registered on both objects of the stack";
        // The low-level sleep reports the cancellation by returning true, while
        // this_task::sleep_for turns it into an exception. Both are given no limit, so really
        // sleeping would hang the test.
        EXPECT_TRUE(current.sleep(INFINITE)) << "a cancelled stack does not sleep";
        EXPECT_THROW(this_task::sleep_for(duration::unlimited()), canceled_exception);
    }
    EXPECT_EQ(current.innermost(), &outer);
}

TEST(current_task, the_stack_wide_cookie_unregisters_from_the_stack_it_was_made_on) {
    record first;
    record second;
    int calls = 0;
    registration cookie;
    {
        const stacked a(first);
        const stacked b(second);
        cookie = register_cancellation_callback_without_cancelation_check([&] { ++calls; });
    }
    // The stack is empty by now, so the cookie must remember the two records itself. Looking at
    // the current stack would leave both callbacks registered, and calls would end at 2.
    cookie.reset();
    first.cancel();
    second.cancel();
    EXPECT_EQ(calls, 0);
}

TEST(this_task, waits_outside_framework_threads_report_their_outcome) {
    // Manual-reset and unset at first: the two waits before SetEvent can only time out, the first
    // as a mere poll and the second after really waiting.
    const win::unique_handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    EXPECT_EQ(this_task::wait_for_object(event.get(), duration::from_microseconds(0)), wait_outcome::timed_out);
    EXPECT_EQ(this_task::wait_for_object(event.get(), duration::from_milliseconds(20)), wait_outcome::timed_out);
    SetEvent(event.get());
    EXPECT_EQ(this_task::wait_for_object(event.get(), duration::unlimited()), wait_outcome::signalled);

    const win::unique_handle mutex(CreateMutexW(nullptr, FALSE, nullptr));
    // The thread takes the mutex and ends without releasing it, which makes Windows mark the mutex
    // as abandoned.
    background_call owner_dies([&] { WaitForSingleObject(mutex.get(), 0); });
    ASSERT_TRUE(owner_dies.finished_within(2000));
    EXPECT_EQ(this_task::wait_for_object(mutex.get(), test_support::hang_bound(duration::from_seconds(2))),
              wait_outcome::signalled)
        << "an abandoned mutex counts as signalled";
    // A wait that ends on an abandoned mutex still makes the waiter its owner, so this thread has
    // to release it.
    ReleaseMutex(mutex.get());

    // An invalid handle is told apart from a timeout, so a caller does not take a broken wait for
    // one that merely ran out.
    EXPECT_EQ(this_task::wait_for_object(nullptr, duration::from_seconds(1)), wait_outcome::failed);
}

} // namespace
} // namespace zel::tasklib
