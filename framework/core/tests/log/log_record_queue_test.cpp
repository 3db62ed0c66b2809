// The bounded lock-free record queue: capacity, order, reuse of cells, many producers.
#include "framework/core/log/log_record_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>
#include <vector>

#include <windows.h>

namespace {

using zel::log::detail::record_queue;

// Checks a fixed-size queue that hands over ownership of log records, first from one thread and
// then with eight producers and two consumers. Records are told apart by reusing two of their
// fields: process_id carries the producer's number and thread_id the position in that producer's
// sequence. Those numbers let the tests detect loss, duplication and reordering when records are
// popped. The threaded test runs twice, once on all processors and once pinned to a single one.
std::unique_ptr<zel::log::record> numbered(uint32_t producer, uint32_t sequence) {
    auto r = std::make_unique<zel::log::record>();
    r->process_id = producer;
    r->thread_id = sequence;
    return r;
}

TEST(log_record_queue, holds_1024_records_in_order) {
    record_queue queue;
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(queue.pop(), nullptr);
    for (uint32_t i = 0; i < record_queue::capacity; ++i) {
        auto r = numbered(0, i);
        ASSERT_TRUE(queue.try_push(r)) << i;
        // A successful push takes the record out of the caller's pointer and leaves it null.
        EXPECT_EQ(r, nullptr);
    }
    auto extra = numbered(0, 9999);
    EXPECT_FALSE(queue.try_push(extra));
    ASSERT_NE(extra, nullptr) << "a refused record stays with the caller";
    EXPECT_EQ(extra->thread_id, 9999u);

    for (uint32_t i = 0; i < record_queue::capacity; ++i) {
        const auto r = queue.pop();
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->thread_id, i);
    }
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(queue.pop(), nullptr);
}

// 200 rounds of 700 records make 140000 pushes, so each of the 1024 cells is used about 136 times.
// As 700 does not divide 1024, the rounds start at different cells.
TEST(log_record_queue, cells_are_reused_many_times) {
    record_queue queue;
    uint32_t next_in = 0;
    uint32_t next_out = 0;
    // Keep between 0 and 700 records waiting while every cell (and counter) turns over often.
    for (int round = 0; round < 200; ++round) {
        for (int i = 0; i < 700; ++i) {
            auto r = numbered(0, next_in++);
            ASSERT_TRUE(queue.try_push(r));
        }
        while (const auto r = queue.pop()) {
            ASSERT_EQ(r->thread_id, next_out++);
        }
    }
    EXPECT_EQ(next_out, next_in);
}

// Runs the process on one CPU while it lives, to vary the interleavings.
class one_cpu {
public:
    one_cpu() {
        DWORD_PTR system_mask = 0;
        GetProcessAffinityMask(GetCurrentProcess(), &process_mask_, &system_mask);
        // A mask ANDed with its two's complement negation keeps just the lowest set bit: 1100
        // gives 0100. That picks a processor the process is already allowed to use.
        SetProcessAffinityMask(GetCurrentProcess(), process_mask_ & (~process_mask_ + 1));
    }
    ~one_cpu() { SetProcessAffinityMask(GetCurrentProcess(), process_mask_); }
    // A copy would restore the mask in its own destructor while the first object still relies on
    // the pinning.
    one_cpu(const one_cpu&) = delete;
    one_cpu& operator=(const one_cpu&) = delete;

private:
    DWORD_PTR process_mask_ = 0;
};

class log_record_queue_stress : public testing::TestWithParam<bool> {};

INSTANTIATE_TEST_SUITE_P(cpus, log_record_queue_stress, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "one_cpu" : "all_cpus"; });

TEST_P(log_record_queue_stress, many_producers_lose_nothing_and_keep_their_order) {
    // Optional, so that the pinning covers the whole test when asked for and is undone on leaving
    // it.
    std::optional<one_cpu> pinned;
    if (GetParam()) {
        pinned.emplace();
    }
    constexpr uint32_t producers = 8;
    constexpr uint32_t per_producer = 100000;
    record_queue queue;
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (uint32_t p = 0; p < producers; ++p) {
        threads.emplace_back([&queue, &go, p] {
            // Producers wait here until the consumers exist too, so that both sides start
            // together.
            while (!go.load()) {
                std::this_thread::yield();
            }
            for (uint32_t i = 0; i < per_producer; ++i) {
                auto r = numbered(p, i);
                // A refused push leaves the record in r, so the loop retries the same one and the
                // sequence has no gap.
                while (!queue.try_push(r)) {
                    std::this_thread::yield(); // full: the consumers make room
                }
            }
        });
    }
    constexpr uint32_t consumers = 2;
    std::vector<std::atomic<uint8_t>> seen(producers * per_producer);
    std::atomic<uint32_t> taken{0};
    std::atomic<bool> duplicate{false};
    std::atomic<bool> order_broken{false};
    std::vector<std::thread> consumer_threads;
    for (uint32_t c = 0; c < consumers; ++c) {
        consumer_threads.emplace_back([&] {
            // Starting at -1 lets sequence number 0 count as an increase; the type is signed for
            // that reason.
            std::vector<int64_t> last(producers, -1);
            // Ends on the shared count and not on an empty pop, which may only mean that the
            // producers are behind.
            while (taken.load() < producers * per_producer) {
                const auto r = queue.pop();
                if (!r) {
                    std::this_thread::yield();
                    continue;
                }
                // Each consumer sees every producer's records in increasing order.
                if (static_cast<int64_t>(r->thread_id) <= last[r->process_id]) {
                    order_broken = true;
                }
                last[r->process_id] = r->thread_id;
                // Each record has its own slot: producer 2, sequence 5 is slot 200005. The
                // exchange returns the old value, so a second arrival shows up even when the other
                // consumer took the first.
                if (seen[r->process_id * per_producer + r->thread_id].exchange(1) != 0) {
                    duplicate = true;
                }
                ++taken;
            }
        });
    }
    go = true;
    for (auto& t : threads) {
        t.join();
    }
    for (auto& t : consumer_threads) {
        t.join();
    }
    EXPECT_FALSE(order_broken.load());
    EXPECT_FALSE(duplicate.load());
    // All 800000 slots must hold 1, which proves that nothing was lost.
    EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [](const std::atomic<uint8_t>& s) { return s.load() == 1; }),
              static_cast<std::ptrdiff_t>(producers * per_producer));
    EXPECT_TRUE(queue.empty());
}

} // namespace
