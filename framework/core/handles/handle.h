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
#include <memory>

#include <windows.h>

namespace zel::win {

class unique_handle {
public:
    unique_handle() noexcept = default;
    explicit unique_handle(HANDLE handle) noexcept;
    ~unique_handle();
    unique_handle(unique_handle&& other) noexcept;
    unique_handle& operator=(unique_handle&& other) noexcept;
    unique_handle(const unique_handle&) = delete;
    unique_handle& operator=(const unique_handle&) = delete;

    HANDLE get() const noexcept { return handle_; }
    explicit operator bool() const noexcept;
    // Closes the handle now; the owner becomes empty.
    void reset() noexcept;

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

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
