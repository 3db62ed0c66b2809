// file_range_lock.h: a byte-range lock on an open file (LockFileEx), released when the owner
// goes. The file handle must outlive the lock.
//
//   zel::files::file_range_lock lock;
//   if (!lock.try_lock(file.get(), true)) return GetLastError();  // 33 while another holds it
//   ... read and write the file ...
#pragma once
#include <cstdint>

#include <windows.h>

namespace zel::files {

class file_range_lock {
public:
    // The whole file as the framework's INI files lock it: offset 0, 0xFFFFFFFF bytes.
    static constexpr std::uint64_t whole_file = 0xFFFFFFFF;

    file_range_lock() noexcept = default;
    ~file_range_lock() { unlock(); }
    file_range_lock(const file_range_lock&) = delete;
    file_range_lock& operator=(const file_range_lock&) = delete;

    // One attempt that does not wait: false with the last error (33 when another lock
    // conflicts). A lock already held by this owner is released first.
    bool try_lock(HANDLE file, bool exclusive, std::uint64_t offset = 0, std::uint64_t length = whole_file) noexcept;
    void unlock() noexcept;
    bool locked() const noexcept { return file_ != nullptr; }

private:
    HANDLE file_ = nullptr;
    std::uint64_t offset_ = 0;
    std::uint64_t length_ = 0;
};

} // namespace zel::files
