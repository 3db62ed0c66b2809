// shared_mutex.cpp: the slim lock or its 6.3 fallback (see shared_mutex.h).
#include "framework/tasks/sync/shared_mutex.h"

#include "framework/core/lifetime/dll_shutdown.h"
#include "framework/core/system/os_version.h"

namespace zel::sync {

namespace {

// Decided once per process. A version that cannot be read leaves the normal slim form.
bool fallback_chosen() {
    static const bool fallback = [] {
        try {
            return environment::is_windows81();
        } catch (...) {
            return false;
        }
    }();
    return fallback;
}

bool shutting_down() noexcept {
    return environment::is_dll_shutdown_in_progress();
}

} // namespace

shared_mutex::shared_mutex() {
    // Exactly one of the two pointers is set here for the lock's whole life; the other methods
    // choose their branch by testing fallback_.
    if (fallback_chosen()) {
        fallback_ = std::make_unique<threading::recursive_shared_mutex>();
    } else {
        slim_ = std::make_unique<SRWLOCK>();
        InitializeSRWLock(slim_.get());
    }
}

// A slim lock has no delete call, so freeing its memory is enough.
shared_mutex::~shared_mutex() = default;

void shared_mutex::lock_shared() {
    if (fallback_) {
        fallback_->lock_shared();
    } else if (!shutting_down()) {
        // Slim locks do not re-enter: a thread holding this one exclusively would block itself
        // here, while the fallback form lets it read.
        AcquireSRWLockShared(slim_.get());
    }
}

void shared_mutex::unlock_shared() noexcept {
    if (fallback_) {
        fallback_->unlock_shared();
    } else if (!shutting_down()) {
        // Tested as in lock_shared: an acquire skipped during shutdown needs its release skipped
        // too, since a slim lock that is not held must not be released.
        ReleaseSRWLockShared(slim_.get());
    }
}

void shared_mutex::lock() {
    if (fallback_) {
        fallback_->lock();
    } else if (!shutting_down()) {
        AcquireSRWLockExclusive(slim_.get());
    }
}

void shared_mutex::unlock() noexcept {
    if (fallback_) {
        fallback_->unlock();
    } else if (!shutting_down()) {
        ReleaseSRWLockExclusive(slim_.get());
    }
}

} // namespace zel::sync
