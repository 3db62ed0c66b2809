// log_record_queue.h: the bounded lock-free queue in which records wait for a log file or for
// the writer thread.
//
// A linked queue of 1,025 fixed cells (one is always the dummy node, so at most 1,024 records
// wait) in one block allocated at construction; nothing is allocated afterwards. Cells are
// linked by 16-bit indices; head, tail and free list are 32-bit words of an index and a 16-bit
// counter bumped on every change, so a compare-and-swap never mistakes a reused cell for the
// old one. Head and tail lie on separate cache lines. Any number of threads may push and pop.
//
//   zel::log::detail::record_queue queue;
//   if (!queue.try_push(r)) { ... full: r still owns the record ... }
//   while (auto next = queue.pop()) { ... }
#pragma once
#include "framework/core/log/log_record.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace zel::log::detail {

class record_queue {
public:
    static constexpr uint16_t capacity = 1024;

    record_queue();
    ~record_queue(); // deletes the records still waiting
    record_queue(const record_queue&) = delete;
    record_queue& operator=(const record_queue&) = delete;

    // Takes the record and returns true, or returns false (record untouched) when full.
    bool try_push(std::unique_ptr<record>& item) noexcept;

    // The oldest record, or null when the queue is empty.
    std::unique_ptr<record> pop() noexcept;

    bool empty() const noexcept;

private:
    static constexpr uint16_t cell_count = capacity + 1;
    static constexpr uint16_t no_cell = cell_count;

    struct alignas(64) cell {
        std::atomic<uint32_t> next;       // index and counter of the next queued cell
        std::atomic<uint16_t> free_next;  // next cell of the free list
        std::atomic<record*> value;
    };

    struct cells {
        alignas(64) std::atomic<uint32_t> head;
        alignas(64) std::atomic<uint32_t> tail;
        alignas(64) std::atomic<uint32_t> free;
        cell items[cell_count];
    };

    uint16_t take_free_cell() noexcept;
    void return_free_cell(uint16_t index) noexcept;

    std::unique_ptr<cells> cells_;
};

} // namespace zel::log::detail
