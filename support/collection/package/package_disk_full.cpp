// package_disk_full.cpp: the package's full-disk mark (see package_disk_full.h).
#include "support/collection/package/package_disk_full.h"

#include <atomic>

#include <windows.h>

namespace zel::support_fwk {

namespace {

// Keeps one process-wide mark that a failed write raises when its code means a full disk; it stays
// raised until cleared, so a later write that succeeds cannot hide the loss.
std::atomic<bool> disk_full{false};

} // namespace

bool is_disk_full_error(uint32_t code) noexcept {
    return code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL;
}

void note_package_write_failure(uint32_t code) noexcept {
    if (is_disk_full_error(code)) {
        disk_full.store(true);
    }
}

bool package_disk_full() noexcept {
    return disk_full.load();
}

void clear_package_disk_full() noexcept {
    disk_full.store(false);
}

} // namespace zel::support_fwk
