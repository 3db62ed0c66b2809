// package_disk_full.h: whether the package's own output ran out of disk space.
//
// A package holds what the machine has: a source file that is missing or locked is skipped with
// a log line and the package goes on. Its own output is another matter: an archive addition, a
// private copy or compressed spill, a report written to be packed that fails because the disk is
// full leaves a package without files it should hold, which must be neither kept nor sent.
// Whichever layer meets such a failure notes it here; the application asks when it closes the
// package, and clears it when it opens the next one.
//
//   if (!CopyFileW(source, copy, FALSE)) zel::support_fwk::note_package_write_failure(GetLastError());
//   if (zel::support_fwk::package_disk_full()) { /* delete the package: the disk is full */ }
#pragma once
#include <cstdint>

namespace zel::support_fwk {

// Whether the code means a full disk (ERROR_DISK_FULL, ERROR_HANDLE_DISK_FULL).
bool is_disk_full_error(uint32_t code) noexcept;

// Notes a failed write of the package's output when its code means a full disk (ERROR_DISK_FULL,
// ERROR_HANDLE_DISK_FULL); any other code is left to the caller. Callable from any thread.
void note_package_write_failure(uint32_t code) noexcept;

// True once a write of the current package's output failed for a full disk.
bool package_disk_full() noexcept;

// A new package starts without the failure of the last one.
void clear_package_disk_full() noexcept;

} // namespace zel::support_fwk
