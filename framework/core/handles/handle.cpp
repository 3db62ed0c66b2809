// handle.cpp: owners of Win32 kernel handles (see handle.h).
#include "framework/core/handles/handle.h"

#include <utility>

namespace zel::win {

namespace {

bool is_valid(HANDLE handle) noexcept {
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

} // namespace

unique_handle::unique_handle(HANDLE handle) noexcept : handle_(is_valid(handle) ? handle : INVALID_HANDLE_VALUE) {}

unique_handle::~unique_handle() {
    reset();
}

unique_handle::unique_handle(unique_handle&& other) noexcept
    : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)) {}

unique_handle& unique_handle::operator=(unique_handle&& other) noexcept {
    if (this != &other) {
        reset();
        handle_ = std::exchange(other.handle_, INVALID_HANDLE_VALUE);
    }
    return *this;
}

unique_handle::operator bool() const noexcept {
    return is_valid(handle_);
}

void unique_handle::reset() noexcept {
    if (is_valid(handle_)) {
        CloseHandle(handle_);
    }
    handle_ = INVALID_HANDLE_VALUE;
}

shared_handle::shared_handle(unique_handle handle)
    : owner_(handle ? std::make_shared<const unique_handle>(std::move(handle)) : nullptr) {}

HANDLE shared_handle::get() const noexcept {
    return owner_ ? owner_->get() : INVALID_HANDLE_VALUE;
}

} // namespace zel::win
