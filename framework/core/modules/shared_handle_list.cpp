// shared_handle_list.cpp: a list of shared handles released together.
#include "framework/core/modules/shared_handle_list.h"

namespace zel::mi {

shared_handle_list::~shared_handle_list() {
    clear();
}

void shared_handle_list::add(handle registration) {
    if (!registration) {
        return;
    }
    sync::critical_section_lock guard(lock_);
    handles_.push_back(std::move(registration));
}

void shared_handle_list::clear() {
    for (;;) {
        handle last;
        {
            sync::critical_section_lock guard(lock_);
            if (handles_.empty()) {
                return;
            }
            last = std::move(handles_.back());
            handles_.pop_back();
        }
        // `last` is released here, outside the lock.
    }
}

std::size_t shared_handle_list::size() {
    sync::critical_section_lock guard(lock_);
    return handles_.size();
}

} // namespace zel::mi
