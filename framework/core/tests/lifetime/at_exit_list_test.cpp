// The lock-free at-exit list: run order by priority, minimum priority, failing actions, and
// pushes that race with the runner.
#include "framework/core/tests/anomaly_recorder.h"
#include "framework/core/tests/lifetime/recording_node.h"
#include "framework/core/tests/test_threads.h"

#include "framework/core/lifetime/at_exit_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace zel::lifetime::impl {
namespace {

using test_support::recording_node;

// A node that knows its place in the registration order.
class labelled_node final : public at_exit_action_node_base {
public:
    // The node keeps a reference to the vector, so the vector must still exist when the action
    // runs.
    labelled_node(uint32_t priority, int label, std::vector<int>& ran)
        : priority_(priority), label_(label), ran_(ran) {}

    uint32_t priority() const override { return priority_; }
    void action() override { ran_.push_back(label_); }
    int label() const { return label_; }

private:
    uint32_t priority_;
    int label_;
    std::vector<int>& ran_;
};

// The cast is unchecked, so the list may hold nothing but labelled_node objects. The walk starts
// at the head, which is the newest node.
std::vector<int> labels_left(const at_exit_list& list) {
    std::vector<int> labels;
    for (const at_exit_action_node_base* node = list.head(); node != nullptr; node = node->next) {
        labels.push_back(static_cast<const labelled_node*>(node)->label());
    }
    return labels;
}

struct order_case {
    const char* name;
    std::vector<uint32_t> registered; // in registration order; node i has label i
    uint32_t minimum;
    std::vector<int> ran;  // labels in the order they ran
    std::vector<int> left; // labels still listed afterwards, newest first
};

TEST(at_exit_list, runs_highest_priority_first_down_to_the_minimum) {
    // In the third row the minimum is 100000 and is itself included: 201000 (label 3) runs first,
    // then 100000 (label 2). The rest stay linked as 4, 1, 0. In the unsigned row a signed
    // comparison would put 0x80000000 below 1 and run label 1 before label 0.
    const order_case cases[] = {
        {"10, 201000, 200999", {10, 201000, 200999}, 0, {1, 2, 0}, {}},
        {"equal priorities: newest first", {10, 10, 10}, 0, {2, 1, 0}, {}},
        {"minimum 100000 leaves the lower nodes", {10, 99999, 100000, 201000, 0}, 100000, {3, 2}, {4, 1, 0}},
        {"unsigned comparison", {0x80000000, 1, 0xFFFFFFFF}, 0, {2, 0, 1}, {}},
        {"minimum 0xFFFFFFFF", {0xFFFFFFFF, 0xFFFFFFFE}, 0xFFFFFFFF, {0}, {1}},
        {"nothing reaches the minimum", {10, 20}, 30, {}, {1, 0}},
        {"empty list", {}, 0, {}, {}},
    };
    for (const order_case& c : cases) {
        SCOPED_TRACE(c.name);
        at_exit_list list;
        std::vector<int> ran;
        for (size_t i = 0; i < c.registered.size(); ++i) {
            list.push(new labelled_node(c.registered[i], static_cast<int>(i), ran));
        }
        list.run(c.minimum);
        EXPECT_EQ(ran, c.ran);
        EXPECT_EQ(labels_left(list), c.left);
        // No unsigned priority is below 0, so this run empties the list. It comes after the checks
        // because it appends to the same vector.
        list.run(0);
        EXPECT_EQ(list.head(), nullptr);
    }
}

TEST(at_exit_list, nodes_pushed_by_an_action_run_in_the_same_pass_when_high_enough) {
    at_exit_list list;
    std::vector<std::string> ran;
    list.push(new recording_node(100, [&] { ran.push_back("100"); }));
    // While this action runs, the list becomes 5, 200, 100 from the head. The runner has to look
    // at the list again after each action: 200 then goes before the older 100, and 5 is below the
    // minimum of 50.
    list.push(new recording_node(300, [&] {
        ran.push_back("300");
        list.push(new recording_node(200, [&] { ran.push_back("200 pushed"); }));
        list.push(new recording_node(5, [&] { ran.push_back("5 pushed"); }));
    }));
    list.run(50);
    EXPECT_EQ(ran, (std::vector<std::string>{"300", "200 pushed", "100"}));
    ASSERT_NE(list.head(), nullptr);
    EXPECT_EQ(list.head()->priority(), 5u) << "below the minimum: stays";
    list.run(0);
}

// Pushes a node onto the list the first time the runner asks for its priority: the runner has
// then read the head already, so its compare-and-swap on the head fails.
class pushing_while_scanned_node final : public at_exit_action_node_base {
public:
    pushing_while_scanned_node(at_exit_list& list, std::vector<std::string>& ran) : list_(list), ran_(ran) {}

    uint32_t priority() const override {
        // The flag limits this to one push. Each later question about the priority would otherwise
        // add another node, and the final order would depend on how often the runner asks.
        if (!pushed_) {
            pushed_ = true;
            // The lambda captures the vector and not this node, because it runs in a later pass,
            // after this node has been unlinked and run.
            list_.push(new recording_node(1, [&ran = ran_] { ran.push_back("pushed during the scan"); }));
        }
        return 1000;
    }
    void action() override { ran_.push_back("head"); }

private:
    at_exit_list& list_;
    std::vector<std::string>& ran_;
    mutable bool pushed_ = false;
};

TEST(at_exit_list, unlinks_the_old_head_behind_nodes_pushed_meanwhile) {
    at_exit_list list;
    std::vector<std::string> ran;
    list.push(new recording_node(10, [&] { ran.push_back("oldest"); }));
    list.push(new pushing_while_scanned_node(list, ran));
    // With a minimum of 500 only the node of priority 1000 qualifies, so the one pushed during the
    // scan stays behind, as does the oldest.
    list.run(500);
    EXPECT_EQ(ran, (std::vector<std::string>{"head"}));
    // The list is still intact: the new head leads to the oldest node.
    ASSERT_NE(list.head(), nullptr);
    // The scan began with 1000, 10 and the push made it 1, 1000, 10. Taking 1000 out of the middle
    // must leave 1, 10; putting its successor straight into the head would lose the new node.
    EXPECT_EQ(list.head()->priority(), 1u);
    ASSERT_NE(list.head()->next, nullptr);
    EXPECT_EQ(list.head()->next->priority(), 10u);
    EXPECT_EQ(list.head()->next->next, nullptr);
    list.run(0);
    EXPECT_EQ(ran, (std::vector<std::string>{"head", "oldest", "pushed during the scan"}));
}

// Constructed in place as the exception in flight, so it knows its own address.
struct located_exception : std::runtime_error {
    // The address is kept in a static member so that it outlasts the exception. It is only
    // compared, never followed.
    located_exception() : std::runtime_error("located") { address = this; }
    static inline const void* address = nullptr;
};

// Does not derive from std::exception, so a handler for that type cannot catch it.
struct not_a_std_exception {};

TEST(at_exit_list, failing_actions_are_reported_and_the_run_goes_on) {
    test_support::anomaly_recorder anomalies;
    at_exit_list list;
    std::vector<std::string> ran;
    list.push(new recording_node(1, [&] { ran.push_back("last"); }));
    list.push(new recording_node(2, [&] {
        ran.push_back("non-std");
        throw not_a_std_exception();
    }));
    // The highest priority throws first, which fixes the order of the reports: the first is for
    // the std exception, the second for the other type. The node of priority 1 shows that the run
    // continues after both.
    list.push(new recording_node(3, [&] {
        ran.push_back("std");
        throw located_exception();
    }));
    list.run(0);

    EXPECT_EQ(ran, (std::vector<std::string>{"std", "non-std", "last"}));
    const auto reports = anomalies.reports();
    ASSERT_EQ(reports.size(), 2u);
    for (const auto& report : reports) {
        // A report holds the length of the text, a pointer to it and the address of the exception.
        // The text has 31 characters, and the string is built from that length, so the check does
        // not rely on a terminating zero.
        ASSERT_EQ(report.size(), 3u);
        EXPECT_EQ(report[0], 31u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(report[1]), report[0]), "Atexit action throws exception!");
    }
    EXPECT_EQ(reports[0][2], reinterpret_cast<ULONG_PTR>(located_exception::address)) << "the exception's address";
    EXPECT_EQ(reports[1][2], 0u) << "not a std::exception: null address";
    // Nodes whose actions threw are taken off the list as well.
    EXPECT_EQ(list.head(), nullptr);
}

TEST(at_exit_list, concurrent_pushes_lose_nothing_and_keep_each_producers_order) {
    constexpr int producers = 8;
    constexpr int pushes = 5000;
    at_exit_list list;
    std::vector<int> unused;
    // The threads wait for this event so that their pushes overlap instead of running one thread
    // after another as they are created.
    const test_support::test_event start;
    std::vector<std::thread> threads;
    for (int producer = 0; producer < producers; ++producer) {
        threads.emplace_back([&, producer] {
            start.wait(10000);
            for (int n = 0; n < pushes; ++n) {
                // The priority carries the number of the producer and the label its position in
                // that producer's sequence, which lets the check below sort out the mixed nodes.
                // The list is never run, so the vector stays empty and needs no lock.
                list.push(new labelled_node(static_cast<uint32_t>(producer), n, unused));
            }
        });
    }
    start.set();
    for (std::thread& thread : threads) {
        thread.join();
    }
    // Newest first: each producer's labels must count down from pushes - 1 to 0.
    std::vector<int> expected_next(producers, pushes - 1);
    int count = 0;
    for (at_exit_action_node_base* node = list.head(); node != nullptr;) {
        const auto* labelled = static_cast<const labelled_node*>(node);
        const uint32_t producer = labelled->priority();
        // Guards the index into expected_next on the following lines.
        ASSERT_LT(producer, static_cast<uint32_t>(producers));
        ASSERT_EQ(labelled->label(), expected_next[producer]) << "producer " << producer;
        --expected_next[producer];
        ++count;
        // The link must be read before the node is deleted.
        at_exit_action_node_base* next = node->next;
        delete node; // the run's scans are quadratic; this size is for pushes only
        node = next;
    }
    EXPECT_EQ(count, producers * pushes);
    for (int producer = 0; producer < producers; ++producer) {
        // Each counter starts at 4999 and drops once per node, so -1 means that all 5000 were
        // seen.
        EXPECT_EQ(expected_next[producer], -1) << "producer " << producer;
    }
}

TEST(at_exit_list, a_run_racing_with_pushes_runs_every_node_once) {
    constexpr int pushes = 1000;
    at_exit_list list;
    std::vector<int> runs(pushes, 0);
    std::atomic<bool> producing{true};
    const test_support::test_event start;
    std::thread producer([&] {
        start.wait(10000);
        for (int n = 0; n < pushes; ++n) {
            // The seven repeating priorities make the runner take nodes from behind the head while
            // the producer changes it. Actions run only on the thread that calls run, so plain
            // integers are enough for the counts.
            list.push(new recording_node(static_cast<uint32_t>(n % 7), [&runs, n] { ++runs[n]; }));
        }
        producing.store(false);
    });
    start.set();
    while (producing.load()) {
        list.run(0);
    }
    producer.join();
    // The last run in the loop may end before the last pushes, and the flag may then already be
    // false. This run, after the join, picks up whatever is left.
    list.run(0);
    EXPECT_EQ(list.head(), nullptr);
    // Counting the ones catches both kinds of error: a lost node leaves 0 and a node run twice
    // leaves 2.
    EXPECT_EQ(std::count(runs.begin(), runs.end(), 1), pushes);
}

} // namespace
} // namespace zel::lifetime::impl
