// file_range_lock.cpp: byte-range locks (see file_range_lock.h).
#include "framework/core/files/file_range_lock.h"

namespace zel::files {

namespace {

// Keeps at most one byte range locked per object. try_lock records the handle, offset and length
// only once LockFileEx has succeeded, and unlock passes the same values back, since a range is
// released only by its exact bounds. A null file_ means nothing is held.
OVERLAPPED at_offset(std::uint64_t offset) noexcept {
    OVERLAPPED overlapped{};
    overlapped.Offset = static_cast<DWORD>(offset);
    // Offset 0x100000002 splits into Offset 2 and OffsetHigh 1.
    overlapped.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return overlapped;
}

} // namespace

bool file_range_lock::try_lock(HANDLE file, bool exclusive, std::uint64_t offset, std::uint64_t length) noexcept {
    // Comes first, so a failed attempt leaves no range held.
    unlock();
    OVERLAPPED overlapped = at_offset(offset);
    const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    if (!LockFileEx(file, flags, 0, static_cast<DWORD>(length), static_cast<DWORD>(length >> 32), &overlapped)) {
        return false;
    }
    file_ = file;
    offset_ = offset;
    length_ = length;
    return true;
}

void file_range_lock::unlock() noexcept {
    if (file_ == nullptr) {
        return;
    }
    OVERLAPPED overlapped = at_offset(offset_);
    UnlockFileEx(file_, 0, static_cast<DWORD>(length_), static_cast<DWORD>(length_ >> 32), &overlapped);
    file_ = nullptr;
}

} // namespace zel::files
