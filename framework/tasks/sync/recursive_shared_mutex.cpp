// recursive_shared_mutex.cpp: the reader/writer fallback lock (see recursive_shared_mutex.h).
#include "framework/tasks/sync/recursive_shared_mutex.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/tasks/sync/create_event.h"

#include <algorithm>

namespace zel::threading {

// Keeps the lock's state, a list of reader thread ids, a writer id and a recursion count, under
// one critical section. The try methods decide under it without waiting; the blocking forms repeat
// them and wait on events outside it. An exclusive hold takes two steps: the writer's mark, which
// turns new readers away, then a wait until the reader list is empty. writer_free_ starts set
// because nobody writes yet.
recursive_shared_mutex::recursive_shared_mutex()
    : readers_gone_(tasklib::detail::create_event(false, false)),
      writer_free_(tasklib::detail::create_event(true, true)) {}

bool recursive_shared_mutex::is_reader(DWORD thread_id) const noexcept {
    return std::find(readers_.begin(), readers_.end(), thread_id) != readers_.end();
}

recursive_shared_mutex::attempt recursive_shared_mutex::try_lock_shared(DWORD thread_id) {
    const sync::critical_section_lock guard(lock_);
    // A thread that already reads gets in even past a waiting writer; refusing it would deadlock,
    // since that writer waits for its first hold to go.
    if (writer_ == thread_id || writer_ == no_writer || is_reader(thread_id)) {
        // One entry per hold: after two lock_shared calls the id is listed twice and needs two
        // unlocks.
        readers_.push_back(thread_id);
        return {true, nullptr};
    }
    // Reset under lock_, so the writer's unlock cannot set the event between the check above and
    // this reset.
    ResetEvent(writer_free_.get());
    return {false, writer_free_.get()};
}

recursive_shared_mutex::attempt recursive_shared_mutex::try_set_exclusive(DWORD thread_id) {
    const sync::critical_section_lock guard(lock_);
    if (writer_ == thread_id) {
        ++recursion_;
        return {true, nullptr};
    }
    if (is_reader(thread_id)) {
        throw exceptions::error("zel::threading::recursive_shared_mutex::try_set_exclusive_mode: writer lock is not "
                                "enabled when thread holds reader lock.");
    }
    if (writer_ != no_writer) {
        ResetEvent(writer_free_.get());
        return {false, writer_free_.get()};
    }
    writer_ = thread_id;
    recursion_ = 1;
    return {true, nullptr};
}

bool recursive_shared_mutex::held_shared_by_this_thread() {
    const sync::critical_section_lock guard(lock_);
    return is_reader(GetCurrentThreadId());
}

void recursive_shared_mutex::lock_shared() {
    const DWORD self = GetCurrentThreadId();
    for (attempt a = try_lock_shared(self); !a.acquired; a = try_lock_shared(self)) {
        WaitForSingleObject(a.wait_event, recheck_ms);
    }
}

void recursive_shared_mutex::unlock_shared() noexcept {
    const sync::critical_section_lock guard(lock_);
    const auto found = std::find(readers_.begin(), readers_.end(), GetCurrentThreadId());
    if (found == readers_.end()) {
        return;
    }
    *found = readers_.back();
    readers_.pop_back();
    if (readers_.empty()) {
        SetEvent(readers_gone_.get());
    }
}

void recursive_shared_mutex::lock() {
    const DWORD self = GetCurrentThreadId();
    for (attempt a = try_set_exclusive(self); !a.acquired; a = try_set_exclusive(self)) {
        WaitForSingleObject(a.wait_event, recheck_ms);
    }
    for (;;) {
        sync::critical_section_lock guard(lock_);
        // A re-entry must not wait for an empty list: after lock, lock_shared, lock the count is 2
        // and the list holds the writer's own id.
        if (recursion_ > 1 || readers_.empty()) {
            return;
        }
        const HANDLE readers_gone = readers_gone_.get();
        // Leaving readers need lock_ to take themselves off the list, so it is not held during the
        // wait.
        guard.unlock();
        WaitForSingleObject(readers_gone, recheck_ms);
    }
}

void recursive_shared_mutex::unlock() noexcept {
    const sync::critical_section_lock guard(lock_);
    if (--recursion_ <= 0) {
        writer_ = no_writer;
        SetEvent(writer_free_.get());
        SetEvent(readers_gone_.get());
    }
}

} // namespace zel::threading
