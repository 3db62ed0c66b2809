// internet_handles.cpp: see internet_handles.h.
#include "app/submission/internet_handles.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/processes/detached_thread.h"

#include <utility>

namespace zel::app {

internet_handles::~internet_handles() {
    close_all(std::move(open_));
}

// given_up_ is tested and the handle stored under one lock, so a handle that arrives during
// give_up() is either in the list taken there or closed here.
HINTERNET internet_handles::keep(HINTERNET handle) {
    if (handle == nullptr) {
        return nullptr;
    }
    const std::lock_guard guard(lock_);
    if (given_up_) {
        InternetCloseHandle(handle);
        return nullptr;
    }
    open_.push_back(handle);
    return handle;
}

bool internet_handles::given_up() const {
    const std::lock_guard guard(lock_);
    return given_up_;
}

void internet_handles::give_up() {
    std::vector<HINTERNET> closing;
    {
        // Taking the handles out of open_ under the lock leaves none for a later close() or the
        // destructor to close again. The closing, which may block, waits until the lock is
        // released.
        const std::lock_guard guard(lock_);
        given_up_ = true;
        closing.swap(open_);
    }
    if (closing.empty()) {
        return;
    }
    try {
        // The lambda holds its own copy of the list, so the catch below still has the handles.
        sys::start_detached_thread([closing]() noexcept { close_all(closing); });
    } catch (const exceptions::error&) {
        // Without a thread of its own the request is still stopped, here.
        close_all(std::move(closing));
    }
}

// Leaves given_up_ as it was, so keep() can still store handles afterwards.
void internet_handles::close() {
    std::vector<HINTERNET> closing;
    {
        const std::lock_guard guard(lock_);
        closing.swap(open_);
    }
    close_all(std::move(closing));
}

void internet_handles::close_all(std::vector<HINTERNET> handles) noexcept {
    for (auto handle = handles.rbegin(); handle != handles.rend(); ++handle) {
        InternetCloseHandle(*handle);
    }
}

} // namespace zel::app
