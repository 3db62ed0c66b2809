// processor_queue.cpp: the processor's queue and its back-pressure event (see processor_queue.h).
#include "framework/tasks/pools/processor_queue.h"

#include "framework/tasks/sync/create_event.h"

#include <algorithm>
#include <utility>

namespace zel::tasklib::detail {

// Holds the waiting tasks in a deque and keeps one event in step with its length. Each method that
// changes the deque notes the length before, makes its change and passes the old length to
// update_event. The event starts set, since an empty queue is under the limit.
processor_queue::processor_queue() : not_full_(create_event(true, true)) {}

void processor_queue::push(std::shared_ptr<task_ifc> task, unbiased_clock::time_point queued_at, bool at_front) {
    const size_t before = entries_.size();
    if (at_front) {
        entries_.push_front(entry{std::move(task), queued_at});
    } else {
        entries_.push_back(entry{std::move(task), queued_at});
    }
    update_event(before);
}

processor_queue::entry processor_queue::pop_front() {
    const size_t before = entries_.size();
    entry taken = std::move(entries_.front());
    entries_.pop_front();
    update_event(before);
    return taken;
}

bool processor_queue::erase(const std::shared_ptr<task_ifc>& task) {
    const auto found = std::find_if(entries_.begin(), entries_.end(), [&](const entry& e) { return e.task == task; });
    if (found == entries_.end()) {
        return false;
    }
    const size_t before = entries_.size();
    entries_.erase(found);
    update_event(before);
    return true;
}

std::deque<processor_queue::entry> processor_queue::take_all() {
    const size_t before = entries_.size();
    std::deque<entry> all = std::exchange(entries_, {});
    update_event(before);
    return all;
}

// Acts only when the length crosses the limit. A push from 16,384 to 16,385 resets the event and a
// pop back to 16,384 sets it; a take_all from 20,000 to 0 crosses once and sets it too.
void processor_queue::update_event(size_t length_before) noexcept {
    const size_t length = entries_.size();
    if (length_before <= length_limit && length > length_limit) {
        ResetEvent(not_full_.get());
    } else if (length_before > length_limit && length <= length_limit) {
        SetEvent(not_full_.get());
    }
}

} // namespace zel::tasklib::detail
