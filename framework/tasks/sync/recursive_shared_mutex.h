// recursive_shared_mutex.h: zel::threading::recursive_shared_mutex, a reader/writer lock of
// critical section and events.
//
// Readers may re-enter and the writer may re-enter and also read; a reader may not become the
// writer (that throws, and its read hold stays). A first exclusive hold waits until every
// reader has left; a re-entry does not wait. Every wait is at most recheck_ms long before the
// state is looked at again, so a lost signal costs time but never blocks for ever.
// zel::sync::shared_mutex uses it in place of the slim lock on one Windows version.
//
//   zel::threading::recursive_shared_mutex lock;
//   lock.lock_shared();  ...  lock.unlock_shared();
//   lock.lock();  lock.lock();  ...  lock.unlock();  lock.unlock();
#pragma once
#include "framework/core/lifetime/critical_section.h"
#include "framework/core/handles/handle.h"

#include <cstdint>
#include <vector>

#include <windows.h>

namespace zel::threading {

class recursive_shared_mutex {
public:
    static constexpr DWORD recheck_ms = 5000;

    // The answer of a try: acquired, or the event to wait on before trying again.
    struct attempt {
        bool acquired;
        HANDLE wait_event;
    };

    // Throws zel::exceptions::error when its events cannot be created.
    recursive_shared_mutex();
    recursive_shared_mutex(const recursive_shared_mutex&) = delete;
    recursive_shared_mutex& operator=(const recursive_shared_mutex&) = delete;

    // A read hold for the thread unless another thread writes.
    attempt try_lock_shared(DWORD thread_id);
    // The writer's mark for the thread (a re-entry counts one more) unless another thread
    // writes; a reader asking throws zel::exceptions::error. Does not wait for readers.
    attempt try_set_exclusive(DWORD thread_id);

    // Blocking forms for the calling thread.
    void lock_shared();
    void unlock_shared() noexcept;
    void lock();
    void unlock() noexcept;

    // Whether the calling thread holds the lock shared (a caller that must not wait for
    // itself asks before taking the lock exclusively).
    bool held_shared_by_this_thread();

private:
    bool is_reader(DWORD thread_id) const noexcept;

    critical_section lock_;
    std::vector<DWORD> readers_;
    DWORD writer_ = no_writer;
    int32_t recursion_ = 0;
    win::unique_handle readers_gone_;  // auto-reset: set when the last reader or the writer leaves
    win::unique_handle writer_free_;   // manual-reset: reset by a waiter, set when the writer leaves

    static constexpr DWORD no_writer = 0xFFFFFFFF;
};

} // namespace zel::threading
