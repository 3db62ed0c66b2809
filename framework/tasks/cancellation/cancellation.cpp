// cancellation.cpp: the cancellation record (see cancellation.h).
#include "framework/tasks/cancellation/cancellation.h"

#include "framework/core/lifetime/critical_section.h"
#include "framework/tasks/task/failure_log.h"

#include <algorithm>
#include <atomic>
#include <vector>

namespace zel::tasklib {

// A cancellation here is one atomic flag plus a list of raw, unowned callback pointers, and the
// lock guards only the list. Cancelling goes through cancel_record, which sets the flag first,
// then takes the lock and runs a copy of the list; cancel rethrows the first failure once that is
// over. Registering takes the same lock without looking at the flag, so a callback that gets in
// between the flag and the copy still runs, while a later one is only stored.
struct cancellation_base::record {
    std::atomic<int32_t> cancelled{0};
    threading::critical_section lock;
    std::vector<cancellation_callback*> callbacks;

    // A callback registered twice appears twice in the copy; if its first call unregisters it
    // once, one registration is left and the second call still happens.
    bool is_registered(cancellation_callback* callback) const {
        return std::find(callbacks.begin(), callbacks.end(), callback) != callbacks.end();
    }
};

cancellation_base::cancellation_base() : record_(std::make_unique<record>()) {}

cancellation_base::~cancellation_base() = default;

versioned_ifc* cancellation_base::query(const GUID& asked) noexcept {
    if (same_id(asked, cancellation_ifc::id) || same_id(asked, versioned_ifc::id)) {
        return static_cast<cancellation_ifc*>(this);
    }
    return nullptr;
}

bool cancellation_base::cancel() {
    std::exception_ptr first_failure;
    const bool was_cancelled = cancel_record(first_failure);
    if (first_failure) {
        std::rethrow_exception(first_failure);
    }
    return was_cancelled;
}

bool cancellation_base::cancel_record(std::exception_ptr& first_failure) noexcept {
    // The exchange lets a single caller see 0 and go on; another caller returns true at once,
    // perhaps while the callbacks are still running.
    if (record_->cancelled.exchange(1) != 0) {
        return true;
    }
    const sync::critical_section_lock guard(record_->lock);
    // A callback can re-enter the lock and change the live vector, which would invalidate
    // iterators over it, so the loop walks a copy.
    std::vector<cancellation_callback*> snapshot;
    try {
        snapshot = record_->callbacks;
    } catch (...) {
        first_failure = std::current_exception();
        return false;
    }
    for (cancellation_callback* callback : snapshot) {
        // Looked up again right before its call: an earlier callback may have unregistered it.
        if (!record_->is_registered(callback)) {
            continue;
        }
        try {
            callback->on_cancelled(*this);
        } catch (...) {
            const std::exception_ptr failure = std::current_exception();
            detail::log_failure(failure, log::level::error, "A cancellation callback failed.");
            if (!first_failure) {
                first_failure = failure;
            }
        }
    }
    return false;
}

bool cancellation_base::is_cancelled() const noexcept {
    return record_->cancelled.load() != 0;
}

void cancellation_base::register_callback(cancellation_callback* callback) {
    const sync::critical_section_lock guard(record_->lock);
    record_->callbacks.push_back(callback);
}

void cancellation_base::unregister_callback(cancellation_callback* callback) noexcept {
    const sync::critical_section_lock guard(record_->lock);
    const auto found = std::find(record_->callbacks.begin(), record_->callbacks.end(), callback);
    if (found != record_->callbacks.end()) {
        record_->callbacks.erase(found);
    }
}

} // namespace zel::tasklib
