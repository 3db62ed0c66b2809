// scoped_handles.h: the owners of system handles that must be closed on every way out.
//
// ScopedHandle (kernel objects: mappings, events, processes, threads, pipes) and
// ScopedFileHandle (files and directories from CreateFileW) are the framework's unique_handle,
// which treats null and INVALID_HANDLE_VALUE alike as "no handle". ScopedFindHandle
// (FindFirstFileW) and ScopedFindVolumeHandle (FindFirstVolumeW) close with FindClose and
// FindVolumeClose. None is copyable; each is empty again after reset.
//
//   zel::win::ScopedFindHandle find(FindFirstFileW(pattern.c_str(), &data));
//   if (!find) return GetLastError();
//   while (FindNextFileW(find.get(), &data)) { ... }
#pragma once
#include "framework/core/handles/handle.h"

#include <utility>

#include <windows.h>

namespace zel::win {

using ScopedHandle = unique_handle;
using ScopedFileHandle = unique_handle;

// An enumeration handle (INVALID_HANDLE_VALUE when empty) closed by Traits::close.
template <class Traits>
class basic_find_handle {
public:
    basic_find_handle() noexcept = default;
    explicit basic_find_handle(HANDLE handle) noexcept : handle_(handle) {}
    ~basic_find_handle() { reset(); }
    basic_find_handle(basic_find_handle&& other) noexcept
        : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)) {}
    basic_find_handle& operator=(basic_find_handle&& other) noexcept {
        if (this != &other) {
            reset();
            handle_ = std::exchange(other.handle_, INVALID_HANDLE_VALUE);
        }
        return *this;
    }
    basic_find_handle(const basic_find_handle&) = delete;
    basic_find_handle& operator=(const basic_find_handle&) = delete;

    HANDLE get() const noexcept { return handle_; }
    explicit operator bool() const noexcept { return handle_ != INVALID_HANDLE_VALUE; }
    void reset() noexcept {
        if (handle_ != INVALID_HANDLE_VALUE) {
            Traits::close(handle_);
        }
        handle_ = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

struct find_close_traits {
    static void close(HANDLE handle) noexcept { FindClose(handle); }
};

struct find_volume_close_traits {
    static void close(HANDLE handle) noexcept { FindVolumeClose(handle); }
};

using ScopedFindHandle = basic_find_handle<find_close_traits>;
using ScopedFindVolumeHandle = basic_find_handle<find_volume_close_traits>;

} // namespace zel::win
