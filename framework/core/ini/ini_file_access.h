// ini_file_access.h: opening and locking INI files while other programs use them.
//
// Opening is retried while the file is held without sharing (ERROR_SHARING_VIOLATION, 32) and
// locking while a conflicting lock is held (ERROR_LOCK_VIOLATION, 33): 50 attempts 100 ms apart,
// then the code of the last attempt. A lock is never waited for without limit, so one hung
// process cannot block every reader and writer of the file for ever. Tests shorten the budget
// with scoped_retry_policy.
//
//   zel::win::unique_handle file = zel::ini::open_file(path, FILE_READ_DATA, OPEN_EXISTING, true);
//   zel::win::unique_handle out = zel::ini::open_own_file(path, FILE_WRITE_DATA, 0, true);  // no link
//   zel::files::file_range_lock lock;
//   if (!file || !zel::ini::lock_file(file.get(), false, lock)) return GetLastError();
#pragma once
#include "framework/core/files/file_range_lock.h"
#include "framework/core/handles/handle.h"

#include <string>

#include <windows.h>

namespace zel::ini {

struct retry_policy {
    unsigned attempts = 50;
    DWORD pause_ms = 100;
};

retry_policy current_retry_policy() noexcept;

// Replaces the process-wide retry budget while it lives (for tests of the slow cases).
class scoped_retry_policy {
public:
    explicit scoped_retry_policy(retry_policy policy) noexcept;
    ~scoped_retry_policy();
    scoped_retry_policy(const scoped_retry_policy&) = delete;
    scoped_retry_policy& operator=(const scoped_retry_policy&) = delete;

private:
    retry_policy previous_;
};

// CreateFileW sharing read, write and delete; with `retry`, sharing violations are retried.
// An empty handle means failure, with the code in the last error.
win::unique_handle open_file(const std::wstring& path, DWORD access, DWORD disposition, DWORD flags, bool retry);

// Opens the file for writing as the path's own and only file, creating it when missing: never
// through a link (a symbolic link there, or one that points nowhere, which creating the file
// would follow) nor into a file with a second name (a hard link, which any user can give a file
// of theirs), since the file written would be another's. A refusal is ERROR_CANT_ACCESS_FILE
// (1920). The handle has FILE_READ_ATTRIBUTES beside `access`, for those checks.
win::unique_handle open_own_file(const std::wstring& path, DWORD access, DWORD flags, bool retry);

// Locks the whole file (shared or exclusive) into `lock`, retrying lock conflicts.
bool lock_file(HANDLE file, bool exclusive, files::file_range_lock& lock);

// Leaves the code in the last error; true for 0. The operations compute their code inside a
// scope whose handles and locks are released before the code is set, so that closing them
// cannot change it.
bool finish_with(DWORD code) noexcept;

} // namespace zel::ini
