// at_exit_priority_registry.cpp: hand-over of high at-exit priorities (see
// at_exit_priority_registry.h).
#include "framework/core/lifetime/at_exit_priority_registry.h"

#include <algorithm>

namespace zel::lifetime::impl {

at_exit_priority_registry::at_exit_priority_registry(hand_over_fn hand_over, run_actions_fn run_actions)
    : hand_over_(std::move(hand_over)), run_actions_(std::move(run_actions)) {}

void at_exit_priority_registry::note_registration(uint32_t priority) noexcept {
    try {
        sync::critical_section_lock guard(lock_);
        if (priority >= first_handed_over_priority) {
            if (std::find(registered_.begin(), registered_.end(), priority) != registered_.end()) {
                return;
            }
            registered_.push_back(priority);
            if (!hand_over(priority)) {
                return;
            }
        }
        retry_pending();
    } catch (...) {
        // The node is in the at-exit list either way; it then runs at C runtime exit.
    }
}

bool at_exit_priority_registry::hand_over(uint32_t priority) {
    connection handle;
    try {
        handle = hand_over_(priority - first_handed_over_priority, [this] { run_next_priority(); });
    } catch (...) {
        // The connector is missing or failed: the same as a service that is not there yet.
    }
    if (!handle) {
        pending_.push_back(priority);
        return false;
    }
    connections_.push_back(std::move(handle));
    return true;
}

void at_exit_priority_registry::retry_pending() {
    while (!pending_.empty()) {
        const uint32_t priority = pending_.back();
        pending_.pop_back();
        if (!hand_over(priority)) {
            return;
        }
    }
}

void at_exit_priority_registry::run_next_priority() {
    bool found = false;
    uint32_t priority = 0;
    std::vector<connection> released;
    {
        sync::critical_section_lock guard(lock_);
        const auto highest = std::max_element(registered_.begin(), registered_.end());
        if (highest != registered_.end()) {
            found = true;
            priority = *highest;
            registered_.erase(highest);
            if (registered_.empty()) {
                released.swap(connections_);
            }
        }
    }
    // Releasing unregisters the callbacks, this one included: nothing below may use its closure.
    released.clear();
    if (found) {
        run_actions_(priority);
    }
}

std::vector<uint32_t> at_exit_priority_registry::registered_priorities() const {
    sync::critical_section_lock guard(lock_);
    return registered_;
}

std::vector<uint32_t> at_exit_priority_registry::pending_priorities() const {
    sync::critical_section_lock guard(lock_);
    return pending_;
}

size_t at_exit_priority_registry::connection_count() const {
    sync::critical_section_lock guard(lock_);
    return connections_.size();
}

} // namespace zel::lifetime::impl
