// parallel_each_test.cpp: items run side by side on the given number of threads, each exactly
// once; the ordered form finishes them in the list's order whatever order they were prepared in;
// an exception reaches the caller after the other items. The ordered form keeps at most its bound
// of items in flight behind one held item, hands items in while a long finish runs, and ends
// every waiting thread when a call throws.
#include "framework/tasks/threads/parallel_each.h"
#include "testing/hang_bound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <numeric>
#include <stdexcept>
#include <string>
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
        items, 4, 8,
        [&](int item) {
            std::unique_lock guard(lock);
            if (item == 0) {
                // The first item is ready last: the others must be prepared meanwhile, and none
                // of them finished before it.
                first_saw_the_others =
                    changed.wait_for(guard, test_support::hang_bound(5s), [&] { return prepared == 3; });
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

// It only ends a test that would hang: a native machine's generous bound, scaled.
const auto hang_limit = test_support::hang_bound(20s);

// Counts the threads of an ordered run that started to wait for room.
struct room_waits {
    room_waits() {
        const std::lock_guard guard(lock);
        count = 0;
        set_room_wait_observer_for_test([] {
            const std::lock_guard guard(lock);
            ++count;
            changed.notify_all();
        });
    }
    ~room_waits() { set_room_wait_observer_for_test(nullptr); }
    room_waits(const room_waits&) = delete;
    room_waits& operator=(const room_waits&) = delete;

    static inline std::mutex lock;
    static inline std::condition_variable changed;
    static inline int count = 0;
};

// While the first item is held, the others are prepared only up to the bound: the threads past
// it wait (and say so) instead of preparing the rest of the list. Then all finish in order.
TEST(parallel_each, OrderedPreparationsStopAtTheBoundWhileTheFirstIsHeld) {
    constexpr unsigned threads = 4;
    constexpr size_t bound = 6;
    std::vector<int> items(40);
    std::iota(items.begin(), items.end(), 0);
    const room_waits waits;
    int taken_not_finished = 0;
    int most_in_flight = 0;
    bool past_the_bound = false;
    bool others_waited = false;
    std::vector<int> finished;
    for_each_parallel_ordered(
        items, threads, bound,
        [&](int item) {
            std::unique_lock guard(room_waits::lock);
            most_in_flight = std::max(most_in_flight, ++taken_not_finished);
            if (item >= static_cast<int>(bound) && finished.empty()) {
                past_the_bound = true;
                room_waits::changed.notify_all();
            }
            if (item == 0) {
                others_waited = room_waits::changed.wait_for(guard, hang_limit, [&] {
                    return past_the_bound || room_waits::count >= static_cast<int>(threads) - 1;
                });
            }
            return item;
        },
        [&](int item, int) {
            const std::lock_guard guard(room_waits::lock);
            --taken_not_finished;
            finished.push_back(item);
        });
    EXPECT_TRUE(others_waited) << "the threads neither waited nor ran past the bound";
    EXPECT_FALSE(past_the_bound) << "an item past the bound was prepared while the first was held";
    EXPECT_LE(most_in_flight, static_cast<int>(bound));
    EXPECT_EQ(finished, items);
}

// The nearest sound case: with room for every thread, all of them prepare at once.
TEST(parallel_each, OrderedPreparationsRunAtFullWidthWithinTheBound) {
    constexpr int threads = 4;
    std::vector<int> items(40);
    std::iota(items.begin(), items.end(), 0);
    std::mutex lock;
    std::condition_variable changed;
    int begun = 0; // of the first `threads` items, each held until all of them have begun
    bool all_at_once = true;
    std::vector<int> finished;
    for_each_parallel_ordered(
        items, threads, 2 * threads,
        [&](int item) {
            std::unique_lock guard(lock);
            if (item < threads) {
                ++begun;
                changed.notify_all();
                all_at_once = changed.wait_for(guard, hang_limit, [&] { return begun >= threads; }) && all_at_once;
            }
            return item;
        },
        [&](int item, int) { finished.push_back(item); });
    EXPECT_TRUE(all_at_once) << "fewer threads than asked prepared at once";
    EXPECT_EQ(finished, items);
}

// A finish that takes long keeps no thread from handing in what it prepared: every other item
// is prepared (its thread came back for the next) while the first item's finish runs.
TEST(parallel_each, ItemsAreHandedInWhileALongFinishRuns) {
    std::vector<int> items(10);
    std::iota(items.begin(), items.end(), 0);
    std::mutex lock;
    std::condition_variable changed;
    int prepared = 0;
    bool others_prepared = false;
    std::vector<int> finished;
    for_each_parallel_ordered(
        items, 3, items.size(),
        [&](int item) {
            const std::lock_guard guard(lock);
            ++prepared;
            changed.notify_all();
            return item;
        },
        [&](int item, int) {
            std::unique_lock guard(lock);
            if (item == 0) {
                others_prepared = changed.wait_for(guard, hang_limit, [&] { return prepared == 10; });
            }
            finished.push_back(item);
        });
    EXPECT_TRUE(others_prepared) << "the other threads could not hand in their items";
    EXPECT_EQ(finished, items);
}

// A call that throws while other threads wait at the bound ends them all: nothing more is taken
// or finished, and the exception reaches the caller.
TEST(parallel_each, AThrowWhileOthersWaitAtTheBoundEndsEveryWait) {
    enum class thrower { prepare, finish };
    for (const thrower where : {thrower::prepare, thrower::finish}) {
        SCOPED_TRACE(where == thrower::prepare ? "prepare throws" : "finish throws");
        constexpr unsigned threads = 4;
        std::vector<int> items(20);
        std::iota(items.begin(), items.end(), 0);
        const room_waits waits;
        std::vector<int> prepared_items;
        std::vector<int> finished;
        EXPECT_THROW(for_each_parallel_ordered(
                         items, threads, 2,
                         [&](int item) {
                             std::unique_lock guard(room_waits::lock);
                             prepared_items.push_back(item);
                             if (item == 0) {
                                 // Items 0 and 1 fill the bound: the other two threads wait.
                                 EXPECT_TRUE(room_waits::changed.wait_for(
                                     guard, hang_limit, [&] { return room_waits::count >= threads - 2; }));
                                 if (where == thrower::prepare) {
                                     throw std::runtime_error("prepare 0");
                                 }
                             }
                             return item;
                         },
                         [&](int item, int) {
                             if (where == thrower::finish) {
                                 throw std::runtime_error("finish " + std::to_string(item));
                             }
                             const std::lock_guard guard(room_waits::lock);
                             finished.push_back(item);
                         }),
                     std::runtime_error);
        EXPECT_TRUE(finished.empty());
        std::sort(prepared_items.begin(), prepared_items.end());
        EXPECT_EQ(prepared_items, (std::vector<int>{0, 1}));
    }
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
        std::vector<int>{}, 4, 8, [](int) { return 0; }, [](int, int) { ADD_FAILURE(); });
}

} // namespace
} // namespace zel::tasklib
