// handle.h: owners of Win32 kernel handles.
//
// unique_handle closes its handle when it goes; shared_handle lets several holders use one
// handle, which is closed when the last holder lets go (a log file replaced by rotation stays
// open for a writer that still holds it). Both treat null and INVALID_HANDLE_VALUE as "no
// handle"; get() of an empty owner returns INVALID_HANDLE_VALUE.
//
//   zel::win::unique_handle file(CreateFileW(...));
//   if (!file) throw zel::exceptions::error(GetLastError());
//   zel::win::shared_handle shared(std::move(file));
#pragma once
#include "framework/core/handles/basic_unique_handle.h"

#include <memory>

#include <windows.h>

namespace zel::win {

// Kernel handles: null and INVALID_HANDLE_VALUE both mean "no handle".
struct kernel_handle_traits {
    using handle_type = HANDLE;
    static handle_type empty() noexcept { return INVALID_HANDLE_VALUE; }
    static bool is_valid(handle_type handle) noexcept { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }
    static void close(handle_type handle) noexcept { CloseHandle(handle); }
};

using unique_handle = basic_unique_handle<kernel_handle_traits>;

class shared_handle {
public:
    shared_handle() noexcept = default;
    explicit shared_handle(unique_handle handle);

    HANDLE get() const noexcept;
    explicit operator bool() const noexcept { return owner_ != nullptr; }
    // True when both hold the same handle owner (copies of one shared_handle).
    bool operator==(const shared_handle& other) const noexcept { return owner_ == other.owner_; }

private:
    std::shared_ptr<const unique_handle> owner_;
};

} // namespace zel::win
