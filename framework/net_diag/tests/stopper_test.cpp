// stopper_test.cpp: the callback registry and the test stopper.
#include "framework/net_diag/stopper/reg_holder.h"
#include "framework/net_diag/stopper/test_stopper.h"

#include "framework/core/tests/test_threads.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace zel::net_diag {
namespace {

using test_support::background_call;
using test_support::test_event;

// The inner block destroys the third token, and that alone withdraws its callback before the first
// round.
TEST(reg_holder, calls_live_callbacks_in_order_and_never_a_withdrawn_one) {
    reg_holder<void> holder;
    std::vector<int> calls;
    registration_token first = holder.add([&] { calls.push_back(1); });
    registration_token second = holder.add([&] { calls.push_back(2); });
    {
        registration_token dropped = holder.add([&] { calls.push_back(3); });
    }
    holder.call_all();
    EXPECT_EQ(calls, (std::vector<int>{1, 2}));
    // False does not mean that the callback stays: the next round adds just a 1.
    EXPECT_FALSE(second.unregister());
    holder.call_all();
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 1}));
}

// Round one raises own_calls to 1, withdraws the callback and adds another; round two calls just
// the added one. Withdrawing from inside the callback must not wait for that callback to end, or
// it would wait for itself.
TEST(reg_holder, a_callback_may_withdraw_itself_and_register_another) {
    reg_holder<void> holder;
    int own_calls = 0;
    int added_calls = 0;
    registration_token own;
    registration_token added;
    own = holder.add([&] {
        ++own_calls;
        own.unregister();
        added = holder.add([&] { ++added_calls; });
    });
    holder.call_all();
    holder.call_all();
    EXPECT_EQ(own_calls, 1);
    EXPECT_EQ(added_calls, 1) << "registered during the first round, called in the second";
}

// One thread is held inside the callback while another destroys the token. The destruction must
// block until the callback returns, so that what the callback captured can be freed afterwards.
TEST(reg_holder, a_token_released_during_call_all_waits_for_it) {
    reg_holder<void> holder;
    const test_event entered;
    const test_event release;
    auto token = std::make_unique<registration_token>(holder.add([&] {
        entered.set();
        // Bounded, so a failed check before release.set() does not leave the caller stuck for
        // good.
        release.wait(5000);
    }));
    background_call caller([&] { holder.call_all(); });
    ASSERT_TRUE(entered.wait(5000));
    background_call withdrawer([&] { token.reset(); });
    EXPECT_TRUE(withdrawer.still_running_after(200)) << "the callback is still running";
    release.set();
    EXPECT_TRUE(withdrawer.finished_within(2000));
    EXPECT_TRUE(caller.finished_within(2000));
}

TEST(reg_holder, a_token_may_outlive_its_registry) {
    registration_token token;
    {
        reg_holder<void> holder;
        token = holder.add([] {});
    }
    // The registry is already gone, so the token must not reach into it.
    EXPECT_FALSE(token.unregister());
}

TEST(test_stopper, stop_sets_the_flag_then_calls_back_and_later_registrations_run_at_once) {
    test_stopper stopper;
    bool flag_seen_by_callback = false;
    // The token is kept in a variable because destroying it would withdraw the callback before the
    // stop.
    const auto token = stopper.register_callback([&] { flag_seen_by_callback = stopper.stopped(); });
    EXPECT_FALSE(stopper.stopped());
    stopper.stop();
    EXPECT_TRUE(stopper.stopped());
    EXPECT_TRUE(flag_seen_by_callback);

    int late_calls = 0;
    const auto late = stopper.register_callback([&] { ++late_calls; });
    EXPECT_NE(late, nullptr) << "a token comes back all the same";
    // The count is read right after registration, so the callback has to run inside
    // register_callback().
    EXPECT_EQ(late_calls, 1);
}

TEST(test_stopper, destruction_calls_the_registered_callbacks_without_the_flag) {
    auto stopper = std::make_unique<test_stopper>();
    // The callback needs a plain pointer: reset() empties the unique_ptr before it destroys the
    // object, so going through stopper would dereference null.
    const test_stopper* const going = stopper.get();
    bool called = false;
    // Starts as true so that the last check fails unless the callback really stored false.
    bool stopped_when_called = true;
    const auto token = stopper->register_callback([&] {
        called = true;
        stopped_when_called = going->stopped();
    });
    stopper.reset();
    EXPECT_TRUE(called);
    EXPECT_FALSE(stopped_when_called);
}

// The stop may land before, during or after the registration. Either stop() finds the callback or
// the registration sees the flag and runs it; a gap between the two would lose the call in some
// round.
TEST(test_stopper, a_stop_racing_a_registration_reaches_the_callback) {
    for (int round = 0; round < 200; ++round) {
        test_stopper stopper;
        const test_event called;
        const test_event go;
        background_call stopping([&] {
            go.wait(5000);
            stopper.stop();
        });
        go.set();
        const auto token = stopper.register_callback([&] { called.set(); });
        ASSERT_TRUE(stopping.finished_within(5000));
        // By now both the registration and the stop have returned, so no further wait is needed.
        ASSERT_TRUE(called.is_set()) << "round " << round;
    }
}

} // namespace
} // namespace zel::net_diag
