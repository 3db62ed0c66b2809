// The on-exit callback store: order of the callbacks, cookies released before and after the
// run, a callback whose module is gone, and registration through the exported connector.
#include "framework/core/tests/test_threads.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/storage/exported_connectors.h"
#include "framework/core/lifetime/on_exit_callback_store.h"
#include "framework/core/lifetime/on_exit_registration.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>

// Checks a store that keeps callbacks by priority, runs them in one pass and moves each record
// from a pending to a finished list. Adding a callback returns a cookie, and the record lives no
// longer than that cookie, so the tests hold cookies for as long as they need the records. Most
// tests use a private store from create(). The connector tests use the process-wide store, reached
// through the function the executable exports, and compare its counts with a starting value.
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace zel::storage::detail {
namespace {

// The address tells the store which module a callback belongs to; the image base lies in this
// executable, which stays loaded.
const void* const this_module = &__ImageBase;

struct order_case {
    const char* name;
    std::vector<uint32_t> added; // in order of addition; callback i has label i
    std::vector<int> ran;
};

// In the mixed row 0xFFFFFFFF (label 4) goes first, then the two 1000s as 5 and 1, the two 5s as 2
// and 0, and last priority 0 as label 3.
TEST(on_exit_callback_store, runs_highest_priority_first_and_newest_first_among_equals) {
    const order_case cases[] = {
        {"equal priorities: newest first", {7, 7, 7}, {2, 1, 0}},
        {"1013 before 1000", {1000, 1013}, {1, 0}},
        {"unsigned: 0x80000000 before 1", {1, 0x80000000}, {1, 0}},
        {"mixed", {5, 1000, 5, 0, 0xFFFFFFFF, 1000}, {4, 5, 1, 2, 0, 3}},
    };
    for (const order_case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto store = on_exit_callback_store::create();
        std::vector<int> ran;
        // Keeps the cookies alive through the run; a cookie dropped inside the loop would take its
        // callback out of the store.
        std::vector<callback_cookie> cookies;
        for (size_t i = 0; i < c.added.size(); ++i) {
            // The index is captured by value because it changes with each turn of the loop, long
            // before the callback runs.
            cookies.push_back(store->add([&ran, i] { ran.push_back(static_cast<int>(i)); }, this_module, c.added[i]));
            EXPECT_EQ(cookies.back().id(), static_cast<int32_t>(i + 1)) << "ids count from 1";
        }
        store->run();
        EXPECT_EQ(ran, c.ran);
        EXPECT_EQ(store->pending_count(), 0u);
        EXPECT_EQ(store->finished_count(), c.added.size());
    }
}

// The released callback has the higher priority and would have run first, so its absence is due to
// the release. A reset cookie reads as id 0.
TEST(on_exit_callback_store, a_cookie_released_before_the_run_means_the_callback_never_runs) {
    const auto store = on_exit_callback_store::create();
    std::vector<std::string> ran;
    callback_cookie kept = store->add([&] { ran.push_back("kept"); }, this_module, 1);
    callback_cookie released = store->add([&] { ran.push_back("released"); }, this_module, 2);
    released.reset();
    EXPECT_EQ(released.id(), 0);
    EXPECT_EQ(store->pending_count(), 1u);
    store->run();
    EXPECT_EQ(ran, (std::vector<std::string>{"kept"}));
}

TEST(on_exit_callback_store, a_cookie_released_after_the_run_removes_the_finished_record) {
    const auto store = on_exit_callback_store::create();
    callback_cookie first = store->add([] {}, this_module, 1);
    callback_cookie second = store->add([] {}, this_module, 1);
    store->run();
    ASSERT_EQ(store->finished_count(), 2u);
    first.reset();
    EXPECT_EQ(store->finished_count(), 1u);
    {
        // The move hands the registration over to the inner cookie, so the record goes at the end
        // of this block and not with the outer variable.
        const callback_cookie going = std::move(second); // destruction releases too
    }
    EXPECT_EQ(store->finished_count(), 0u);
}

// Priorities 3, 2 and 1 fix the order. The first callback runs, the second is moved to the
// finished list before its module check throws, and the third stays pending: 2 finished, 1
// pending.
TEST(on_exit_callback_store, a_callback_of_an_unloaded_module_stops_the_pass) {
    const auto store = on_exit_callback_store::create();
    std::vector<std::string> ran;
    const void* no_module = reinterpret_cast<const void*>(0x10);
    callback_cookie a = store->add([&] { ran.push_back("first"); }, this_module, 3);
    callback_cookie b = store->add([&] { ran.push_back("of no module"); }, no_module, 2);
    callback_cookie c = store->add([&] { ran.push_back("after"); }, this_module, 1);
    try {
        store->run();
        ADD_FAILURE() << "the pass must stop";
    } catch (const exceptions::error& failure) {
        EXPECT_STREQ(failure.what(), "Provided module is invalid or already unloaded");
    }
    EXPECT_EQ(ran, (std::vector<std::string>{"first"}));
    EXPECT_EQ(store->finished_count(), 2u) << "the failed record moved to the finished list";
    EXPECT_EQ(store->pending_count(), 1u);
}

// Each step picks the highest pending priority afresh. After 10 has run, 20, 7 and 5 are pending,
// so the new 20 overtakes the older 7. The callback calls add() from inside run(), so run() must
// allow that on its own thread.
TEST(on_exit_callback_store, callbacks_added_while_running_run_in_the_same_pass_by_priority) {
    const auto store = on_exit_callback_store::create();
    std::vector<std::string> ran;
    std::vector<callback_cookie> cookies;
    cookies.push_back(store->add([&] { ran.push_back("7"); }, this_module, 7));
    cookies.push_back(store->add(
        [&] {
            ran.push_back("10");
            cookies.push_back(store->add([&] { ran.push_back("20 added"); }, this_module, 20));
            cookies.push_back(store->add([&] { ran.push_back("5 added"); }, this_module, 5));
        },
        this_module, 10));
    store->run();
    EXPECT_EQ(ran, (std::vector<std::string>{"10", "20 added", "7", "5 added"}));
}

// The store accepts an empty function when it is added; the failure appears in run() and reaches
// its caller.
TEST(on_exit_callback_store, an_empty_callable_throws_bad_function_call) {
    const auto store = on_exit_callback_store::create();
    const callback_cookie cookie = store->add(std::function<void()>(), this_module, 1);
    EXPECT_THROW(store->run(), std::bad_function_call);
}

// Looks the connector up by its export name in the running executable, so the test also covers the
// export itself; a missing name gives null.
register_connector_fn exported_register_connector() {
    return reinterpret_cast<register_connector_fn>(
        GetProcAddress(GetModuleHandleW(nullptr), "onexit_register_connector_velmora_2"));
}

int callback_calls = 0;
void __cdecl count_call(void*) {
    ++callback_calls;
}

// Counts are relative to the start because the process-wide store may already hold other records.
// The callback must not run here, so its call counter stays 0.
TEST(on_exit_connector, registers_in_the_process_store_and_the_holder_unregisters) {
    const register_connector_fn connector = exported_register_connector();
    ASSERT_NE(connector, nullptr);
    const auto store = get_on_exit_callback_store();
    ASSERT_TRUE(store) << "the executable's static initialisation has run";
    EXPECT_EQ(get_on_exit_callback_store(), store) << "one store per process";
    const size_t before = store->pending_count();

    callback_cookie_holder_ifc* holder = connector(&count_call, nullptr, this_module, 5);
    ASSERT_NE(holder, nullptr);
    EXPECT_GT(holder->id(), 0);
    EXPECT_EQ(store->pending_count(), before + 1);
    holder->release();
    EXPECT_EQ(store->pending_count(), before);
    EXPECT_EQ(callback_calls, 0);
}

// Two threads release the same wrapper at about the same time, and one record must go. The second
// wrapper is the control: its record has to survive until its own release.
TEST(on_exit_connector, a_wrapper_released_by_two_threads_unregisters_once) {
    const auto store = get_on_exit_callback_store();
    ASSERT_TRUE(store);
    const size_t before = store->pending_count();
    const auto first = register_on_exit_callback(this_module, 5, [] {});
    const auto second = register_on_exit_callback(this_module, 5, [] {});
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    ASSERT_EQ(store->pending_count(), before + 2);

    const test_support::test_event start;
    std::thread other([&] {
        // Holds the other thread back until the main one is about to release, which brings the two
        // calls close together.
        start.wait(10000);
        first->release();
    });
    start.set();
    first->release();
    // The count is settled only when both releases have returned, so the join comes before the
    // check.
    other.join();
    EXPECT_EQ(store->pending_count(), before + 1) << "only the released wrapper's record went";
    second->release();
    EXPECT_EQ(store->pending_count(), before);
}

} // namespace
} // namespace zel::storage::detail
