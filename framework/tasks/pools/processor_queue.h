// processor_queue.h: the queue of a task processor and its queue-not-full event.
//
// Entries keep the time they were queued (unbiased clock), so the health check can tell how
// long the front task has waited. The manual-reset event is set while the queue holds at most
// 16,384 entries and reset while it holds more; submitters wait on it (back-pressure). The
// queue has no lock of its own: its processor's lock guards it.
//
//   processor_queue queue;
//   queue.push(task, unbiased_clock::now(), false);
//   if (queue.over_limit()) this_task::wait_for_object(queue.not_full_event(), limit);
#pragma once
#include "framework/core/handles/handle.h"
#include "framework/tasks/task/task_ifc.h"
#include "framework/tasks/time/unbiased_clock.h"

#include <cstddef>
#include <deque>
#include <memory>

namespace zel::tasklib::detail {

class processor_queue {
public:
    static constexpr size_t length_limit = 16384;

    struct entry {
        std::shared_ptr<task_ifc> task;
        unbiased_clock::time_point queued_at;
    };

    // Throws zel::exceptions::error when the event cannot be made.
    processor_queue();

    bool empty() const noexcept { return entries_.empty(); }
    size_t size() const noexcept { return entries_.size(); }
    bool over_limit() const noexcept { return entries_.size() > length_limit; }
    // Only for a queue that is not empty.
    const entry& front() const noexcept { return entries_.front(); }
    HANDLE not_full_event() const noexcept { return not_full_.get(); }

    void push(std::shared_ptr<task_ifc> task, unbiased_clock::time_point queued_at, bool at_front);
    // The front entry, removed; only for a queue that is not empty.
    entry pop_front();
    // Removes the first entry holding the task, from the front; true when found.
    bool erase(const std::shared_ptr<task_ifc>& task);
    // Every entry, in order; the queue is empty afterwards.
    std::deque<entry> take_all();

private:
    void update_event(size_t length_before) noexcept;

    std::deque<entry> entries_;
    win::unique_handle not_full_;
};

} // namespace zel::tasklib::detail
