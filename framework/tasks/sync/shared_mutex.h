// shared_mutex.h: zel::sync::shared_mutex, the framework's reader/writer lock, and its guards.
//
// Normally an operating-system slim reader/writer lock; on Windows 8.1 (version 6.3) a
// zel::threading::recursive_shared_mutex instead. The form is decided once per process, at
// the first construction, and never changes for a lock. While the process is in its final
// shutdown (the loader's DLL detach at exit) the slim form is neither taken nor released, so
// code on that path cannot block on a lock whose owner the exit has already stopped.
//
//   zel::sync::shared_mutex lock;
//   { zel::sync::shared_lock reading(lock); ... }
//   { zel::sync::unique_lock writing(lock); ... }
#pragma once
#include "framework/tasks/sync/recursive_shared_mutex.h"

#include <memory>

#include <windows.h>

namespace zel::sync {

class shared_mutex {
public:
    shared_mutex();
    ~shared_mutex();
    shared_mutex(const shared_mutex&) = delete;
    shared_mutex& operator=(const shared_mutex&) = delete;

    // True when this lock took the recursive fallback form.
    bool is_fallback() const noexcept { return fallback_ != nullptr; }

    void lock_shared();
    void unlock_shared() noexcept;
    void lock();
    void unlock() noexcept;

private:
    std::unique_ptr<SRWLOCK> slim_;
    std::unique_ptr<threading::recursive_shared_mutex> fallback_;
};

class shared_lock {
public:
    explicit shared_lock(shared_mutex& mutex) : mutex_(mutex) {
        mutex_.lock_shared();
        owns_ = true;
    }
    ~shared_lock() {
        if (owns_) {
            mutex_.unlock_shared();
        }
    }
    shared_lock(const shared_lock&) = delete;
    shared_lock& operator=(const shared_lock&) = delete;

private:
    shared_mutex& mutex_;
    bool owns_ = false;
};

class unique_lock {
public:
    explicit unique_lock(shared_mutex& mutex) : mutex_(mutex) {
        mutex_.lock();
        owns_ = true;
    }
    ~unique_lock() {
        if (owns_) {
            mutex_.unlock();
        }
    }
    unique_lock(const unique_lock&) = delete;
    unique_lock& operator=(const unique_lock&) = delete;

private:
    shared_mutex& mutex_;
    bool owns_ = false;
};

} // namespace zel::sync
