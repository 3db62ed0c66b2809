// callback_store.cpp: callback cookies (see callback_store.h).
#include "framework/core/lifetime/callback_store.h"

#include <utility>

namespace zel::storage {

callback_cookie::callback_cookie(callback_cookie&& other) noexcept
    : id_(std::exchange(other.id_, 0)), store_(std::move(other.store_)) {}

callback_cookie& callback_cookie::operator=(callback_cookie&& other) noexcept {
    if (this != &other) {
        // Unregisters the callback this cookie already holds, which would otherwise stay in its
        // store with no cookie left to remove it.
        reset();
        id_ = std::exchange(other.id_, 0);
        store_ = std::move(other.store_);
    }
    return *this;
}

void callback_cookie::reset() noexcept {
    if (id_ != 0) {
        // Null once the store is gone; otherwise this keeps it alive through the call. The id is
        // still set, so the store can look it up.
        if (const std::shared_ptr<callback_store> store = store_.lock()) {
            store->remove(*this);
        }
    }
    clear();
}

void callback_cookie::clear() noexcept {
    id_ = 0;
    store_.reset();
}

} // namespace zel::storage
