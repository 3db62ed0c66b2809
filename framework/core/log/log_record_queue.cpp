// log_record_queue.cpp: the bounded lock-free record queue (see log_record_queue.h).
//
// The queue is the two-step linked queue of Michael and Scott over a fixed array: push links
// the new cell after the last one and then advances the tail (a thread that finds the tail
// lagging advances it first); pop reads the record of the head's successor, advances the head
// and gives the old head cell back to the free list, a Treiber stack on the same cells.
#include "framework/core/log/log_record_queue.h"

namespace zel::log::detail {

namespace {

constexpr uint16_t index_of(uint32_t word) noexcept {
    return static_cast<uint16_t>(word & 0xFFFF);
}

constexpr uint32_t counter_of(uint32_t word) noexcept {
    return word >> 16;
}

// The word that follows `previous` and names `index`.
constexpr uint32_t next_word(uint32_t previous, uint16_t index) noexcept {
    return ((counter_of(previous) + 1) << 16) | index;
}

} // namespace

record_queue::record_queue() : cells_(std::make_unique<cells>()) {
    cells_->items[0].next.store(no_cell);
    for (uint16_t i = 1; i < cell_count; ++i) {
        cells_->items[i].free_next.store(static_cast<uint16_t>(i + 1));
        cells_->items[i].next.store(no_cell);
    }
    cells_->head.store(0);
    cells_->tail.store(0);
    cells_->free.store(1);
}

record_queue::~record_queue() {
    while (pop() != nullptr) {
    }
}

uint16_t record_queue::take_free_cell() noexcept {
    uint32_t top = cells_->free.load();
    for (;;) {
        const uint16_t index = index_of(top);
        if (index == no_cell) {
            return no_cell;
        }
        const uint16_t next = cells_->items[index].free_next.load();
        if (cells_->free.compare_exchange_weak(top, next_word(top, next))) {
            return index;
        }
    }
}

void record_queue::return_free_cell(uint16_t index) noexcept {
    uint32_t top = cells_->free.load();
    do {
        cells_->items[index].free_next.store(index_of(top));
    } while (!cells_->free.compare_exchange_weak(top, next_word(top, index)));
}

bool record_queue::try_push(std::unique_ptr<record>& item) noexcept {
    const uint16_t index = take_free_cell();
    if (index == no_cell) {
        return false;
    }
    cell& added = cells_->items[index];
    added.value.store(item.release());
    added.next.store(next_word(added.next.load(), no_cell));
    for (;;) {
        uint32_t tail = cells_->tail.load();
        uint32_t next = cells_->items[index_of(tail)].next.load();
        if (tail != cells_->tail.load()) {
            continue;
        }
        if (index_of(next) != no_cell) {
            cells_->tail.compare_exchange_strong(tail, next_word(tail, index_of(next)));
            continue;
        }
        if (cells_->items[index_of(tail)].next.compare_exchange_strong(next, next_word(next, index))) {
            cells_->tail.compare_exchange_strong(tail, next_word(tail, index));
            return true;
        }
    }
}

std::unique_ptr<record> record_queue::pop() noexcept {
    for (;;) {
        uint32_t head = cells_->head.load();
        uint32_t tail = cells_->tail.load();
        const uint32_t next = cells_->items[index_of(head)].next.load();
        if (head != cells_->head.load()) {
            continue;
        }
        if (index_of(next) == no_cell) {
            return nullptr;
        }
        if (index_of(head) == index_of(tail)) {
            cells_->tail.compare_exchange_strong(tail, next_word(tail, index_of(next)));
            continue;
        }
        record* value = cells_->items[index_of(next)].value.load();
        if (cells_->head.compare_exchange_strong(head, next_word(head, index_of(next)))) {
            return_free_cell(index_of(head));
            return std::unique_ptr<record>(value);
        }
    }
}

bool record_queue::empty() const noexcept {
    return index_of(cells_->items[index_of(cells_->head.load())].next.load()) == no_cell;
}

} // namespace zel::log::detail
