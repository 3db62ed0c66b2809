// The executable's own at-exit lists: reverse order of the pushes, failing actions that do not
// stop the list, and the exception that stands for a failed action.
#include "framework/core/tests/anomaly_recorder.h"

#include "framework/core/lifetime/exit_lists.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace zel::main::impl {
namespace {

// Checks how a list of exit actions behaves when it is run: the newest action goes first, each is
// removed as it runs, and a failure does not keep the older ones from running. The tests push
// lambdas that append to a local vector, call run() and compare the vector. The last test leaves
// the list aside and checks the exception type that wraps a failure being handled.
TEST(exit_lists, actions_run_in_reverse_order_of_their_pushes) {
    at_exit_action_list list;
    std::vector<std::string> ran;
    for (const char* name : {"A", "B", "C"}) {
        list.push([&ran, name] { ran.push_back(name); });
    }
    list.run();
    EXPECT_EQ(ran, (std::vector<std::string>{"C", "B", "A"}));
    list.run();
    EXPECT_EQ(ran.size(), 3u) << "each action runs once";
}

// The list picks its next action only after the current one returns, so an action pushed from
// inside another goes ahead of those still waiting.
TEST(exit_lists, an_action_pushed_while_the_list_runs_runs_next) {
    at_exit_action_list list;
    std::vector<std::string> ran;
    list.push([&] { ran.push_back("first pushed"); });
    list.push([&] {
        ran.push_back("second pushed");
        list.push([&] { ran.push_back("pushed by the second"); });
    });
    list.run();
    EXPECT_EQ(ran, (std::vector<std::string>{"second pushed", "pushed by the second", "first pushed"}));
}

struct not_a_std_exception {};

// Run order is the reverse of the pushes: the std::runtime_error, the empty function, the non-std
// throw, then "last". Three actions fail but one report results, because std::bad_function_call
// also derives from std::exception.
TEST(exit_lists, failing_actions_do_not_stop_the_list) {
    test_support::anomaly_recorder anomalies;
    at_exit_action_list list;
    std::vector<std::string> ran;
    list.push([&] { ran.push_back("last"); });
    list.push([&] {
        ran.push_back("non-std");
        throw not_a_std_exception();
    });
    list.push(std::function<void()>()); // empty: std::bad_function_call
    list.push([&] {
        ran.push_back("std");
        throw std::runtime_error("failed");
    });
    list.run();

    EXPECT_EQ(ran, (std::vector<std::string>{"std", "non-std", "last"}));
    // A std::exception is dropped silently; anything else is reported with a null address.
    const auto reports = anomalies.reports();
    ASSERT_EQ(reports.size(), 1u);
    ASSERT_EQ(reports[0].size(), 3u);
    EXPECT_EQ(reports[0][0], 31u);
    // The report holds plain integers; the second one is the address of the message text.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(reports[0][1])), "Atexit action throws exception!");
    EXPECT_EQ(reports[0][2], 0u);
}

TEST(exit_lists, action_failed_exception_carries_the_failure_in_flight) {
    using failure = at_exit_action_node::action_failed_exception;
    try {
        try {
            throw std::runtime_error("inner failure");
        } catch (const std::exception&) {
            // The constructor takes no argument and picks up the exception being handled, so it
            // has to be built inside this handler for inner() to hold the runtime_error.
            throw failure();
        }
    } catch (const failure& caught) {
        const exceptions::fatal& as_fatal = caught;
        EXPECT_STREQ(as_fatal.what(), "zel::main::impl::at_exit_action_node::action_failed_exception::"
                                      "action_failed_exception: atexit action throws exception!");
        EXPECT_EQ(as_fatal.code(), -1);

        const failure copy = caught;
        ASSERT_TRUE(copy.inner());
        // Equal exception pointers refer to the same exception object, so copying the wrapper does
        // not clone the inner failure.
        EXPECT_EQ(copy.inner(), caught.inner()) << "the copy holds the same inner exception";
        try {
            std::rethrow_exception(copy.inner());
        } catch (const std::runtime_error& inner) {
            EXPECT_STREQ(inner.what(), "inner failure");
        }
    }
}

} // namespace
} // namespace zel::main::impl
