// reg_holder.cpp: see reg_holder.h.
#include "framework/net_diag/stopper/reg_holder.h"

#include <utility>
#include <vector>

namespace zel {

// Registers callbacks, runs them and withdraws them under two separate locks. list_mutex_ guards
// the list only while it is edited or copied, so a running callback can call add without a
// deadlock. The call mutex is held through a whole call_all and by a token that withdraws, which
// keeps the two apart across threads.
registration_token reg_holder<void>::add(std::function<void()> callback) {
    auto entry = std::make_shared<registration_entry>(registration_entry{std::move(callback)});
    // Outlives the lock below, so the expired nodes are freed after list_mutex_ is released.
    std::list<std::weak_ptr<registration_entry>> dead;
    {
        const std::lock_guard lock(list_mutex_);
        // Withdrawn entries are dropped here, so the list does not grow with every test run.
        for (auto node = entries_.begin(); node != entries_.end();) {
            // Taken before the splice: afterwards node belongs to dead, and its successor would be
            // dead's end.
            const auto next = std::next(node);
            if (node->expired()) {
                dead.splice(dead.end(), entries_, node);
            }
            node = next;
        }
        entries_.push_back(entry);
    }
    return registration_token(std::move(entry), call_mutex_);
}

void reg_holder<void>::call_all() {
    std::vector<std::weak_ptr<registration_entry>> copied;
    {
        const std::lock_guard lock(list_mutex_);
        copied.assign(entries_.begin(), entries_.end());
    }
    const std::lock_guard calling(*call_mutex_);
    for (const auto& weak : copied) {
        // The strong reference keeps a callback alive while it withdraws its own token. Entries
        // added during this pass are not in the copy and wait for the next call_all.
        if (const auto entry = weak.lock()) {
            entry->callback();
        }
    }
}

registration_token::registration_token(std::shared_ptr<reg_holder<void>::registration_entry> entry,
                                       std::shared_ptr<std::recursive_mutex> call_mutex) noexcept
    : entry_(std::move(entry)), call_mutex_(std::move(call_mutex)) {}

registration_token::registration_token(registration_token&& other) noexcept
    : entry_(std::move(other.entry_)), call_mutex_(std::move(other.call_mutex_)) {}

registration_token& registration_token::operator=(registration_token&& other) noexcept {
    if (this != &other) {
        unregister();
        entry_ = std::move(other.entry_);
        call_mutex_ = std::move(other.call_mutex_);
    }
    return *this;
}

registration_token::~registration_token() {
    unregister();
}

bool registration_token::unregister() {
    // Emptying the member makes a second call do nothing, and the local keeps the mutex alive
    // until the guard has unlocked it.
    if (const auto mutex = std::move(call_mutex_)) {
        // Waits for a call_all in progress on another thread.
        const std::lock_guard calling(*mutex);
        entry_.reset();
    }
    return false;
}

} // namespace zel
