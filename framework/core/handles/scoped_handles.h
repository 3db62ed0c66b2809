// scoped_handles.h: the owners of system handles that must be closed on every way out.
//
// ScopedHandle (kernel objects: mappings, events, processes, threads, pipes) and
// ScopedFileHandle (files and directories from CreateFileW) are the framework's unique_handle,
// which treats null and INVALID_HANDLE_VALUE alike as "no handle". ScopedFindHandle
// (FindFirstFileW) and ScopedFindVolumeHandle (FindFirstVolumeW) close with FindClose and
// FindVolumeClose; unique_local_memory frees what a system call allocated for its caller with
// LocalFree (CryptDecodeObjectEx's CRYPT_DECODE_ALLOC_FLAG, FormatMessage's buffer). None is
// copyable; each is empty again after reset.
//
//   zel::win::ScopedFindHandle find(FindFirstFileW(pattern.c_str(), &data));
//   if (!find) return GetLastError();
//   while (FindNextFileW(find.get(), &data)) { ... }
#pragma once
#include "framework/core/handles/handle.h"

#include <windows.h>

namespace zel::win {

using ScopedHandle = unique_handle;
using ScopedFileHandle = unique_handle;

// Enumeration handles are empty as INVALID_HANDLE_VALUE and have their own close calls.
struct find_close_traits {
    using handle_type = HANDLE;
    static handle_type empty() noexcept { return INVALID_HANDLE_VALUE; }
    static void close(handle_type handle) noexcept { FindClose(handle); }
};

struct find_volume_close_traits {
    using handle_type = HANDLE;
    static handle_type empty() noexcept { return INVALID_HANDLE_VALUE; }
    static void close(handle_type handle) noexcept { FindVolumeClose(handle); }
};

struct local_free_traits {
    using handle_type = void*;
    static handle_type empty() noexcept { return nullptr; }
    static void close(handle_type memory) noexcept { LocalFree(memory); }
};

using ScopedFindHandle = basic_unique_handle<find_close_traits>;
using ScopedFindVolumeHandle = basic_unique_handle<find_volume_close_traits>;
using unique_local_memory = basic_unique_handle<local_free_traits>;

} // namespace zel::win
