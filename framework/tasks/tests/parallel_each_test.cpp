// parallel_each_test.cpp: items run side by side on the given number of threads, each exactly
// once; the ordered form finishes them in the list's order whatever order they were prepared in;
// an exception reaches the caller after the other items.
#include "framework/tasks/threads/parallel_each.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <numeric>
#include <stdexcept>
#include <thread>

namespace zel::tasklib {
namespace {

using namespace std::chrono_literals;

TEST(parallel_each, EveryItemOnceOnAtMostTheGivenThreads) {
    std::vector<int> items(200);
    std::iota(items.begin(), items.end(), 0);
    std::mutex lock;
    std::map<int, int> seen;
    std::map<std::thread::id, int> threads;
    for_each_parallel(items, 3, [&](int item) {
        const std::lock_guard guard(lock);
        ++seen[item];
        ++threads[std::this_thread::get_id()];
    });
    ASSERT_EQ(seen.size(), items.size());
    for (const auto& [item, count] : seen) {
        EXPECT_EQ(count, 1) << item;
    }
    EXPECT_LE(threads.size(), 3u);
}

TEST(parallel_each, OrderedItemsArePreparedSideBySideAndFinishedInTheirOrder) {
    const std::vector<int> items{0, 1, 2, 3};
    std::mutex lock;
    std::condition_variable changed;
    int prepared = 0;
    std::vector<int> finished;
    bool first_saw_the_others = false;
    for_each_parallel_ordered(
        items, 4,
        [&](int item) {
            std::unique_lock guard(lock);
            if (item == 0) {
                // The first item is ready last: the others must be prepared meanwhile, and none
                // of them finished before it.
                first_saw_the_others = changed.wait_for(guard, 5s, [&] { return prepared == 3; });
                EXPECT_TRUE(finished.empty());
            } else {
                ++prepared;
                changed.notify_all();
            }
            return item * 10;
        },
        [&](int item, int value) {
            EXPECT_EQ(value, item * 10);
            finished.push_back(item);
        });
    EXPECT_TRUE(first_saw_the_others) << "the items were not prepared side by side";
    EXPECT_EQ(finished, items);
}

TEST(parallel_each, AFailureReachesTheCallerAfterTheOtherItems) {
    std::vector<int> items(50);
    std::iota(items.begin(), items.end(), 0);
    std::atomic<int> done{0};
    EXPECT_THROW(for_each_parallel(items, 4,
                                   [&](int item) {
                                       if (item == 7) {
                                           throw std::runtime_error("item 7");
                                       }
                                       ++done;
                                   }),
                 std::runtime_error);
    EXPECT_EQ(done.load(), 49);
}

TEST(parallel_each, NoItemsNoCalls) {
    for_each_parallel(std::vector<int>{}, 4, [](int) { FAIL(); });
    for_each_parallel_ordered(
        std::vector<int>{}, 4, [](int) { return 0; }, [](int, int) { ADD_FAILURE(); });
}

} // namespace
} // namespace zel::tasklib
