// handle.cpp: the shared owner of a Win32 kernel handle (see handle.h).
#include "framework/core/handles/handle.h"

#include <utility>

namespace zel::win {

shared_handle::shared_handle(unique_handle handle)
    : owner_(handle ? std::make_shared<const unique_handle>(std::move(handle)) : nullptr) {}

HANDLE shared_handle::get() const noexcept {
    return owner_ ? owner_->get() : INVALID_HANDLE_VALUE;
}

} // namespace zel::win
