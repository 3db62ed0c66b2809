// file_mapping.h: a read-only mapping of one file with one movable view.
//
// Large files are read in windows without loading them whole: open the file (by path, or on a
// caller's handle, which stays the caller's), then move the view along. View offsets are passed
// to the system unchanged, so windows start at multiples of the allocation granularity (64 KiB);
// an unaligned offset fails with 1132 (ERROR_MAPPED_ALIGNMENT). An empty file has no mapping
// object; its views are empty.
//
//   zel::files::file_mapping mapping;
//   mapping.open_handle(file.get(), false);
//   for (uint64_t offset = 0; mapping.map_view(offset, 0x2000000) != 0; offset += mapping.view().size())
//       consume(mapping.view().base(), mapping.view().size());
#pragma once
#include "framework/core/handles/scoped_handles.h"

#include <cstdint>
#include <string>

#include <windows.h>

namespace zel::files {

// One mapped view, unmapped when reset or destroyed. "Mapped" with a null base and size 0 is the
// empty view at the end of a file.
class MappedView {
public:
    MappedView() noexcept = default;
    ~MappedView() { reset(); }
    MappedView(const MappedView&) = delete;
    MappedView& operator=(const MappedView&) = delete;

    bool mapped() const noexcept { return mapped_; }
    const uint8_t* base() const noexcept { return base_; }
    uint32_t size() const noexcept { return size_; }

    void assign(const void* base, uint32_t size) noexcept;
    void reset() noexcept;

private:
    bool mapped_ = false;
    const uint8_t* base_ = nullptr;
    uint32_t size_ = 0;
};

class file_mapping {
public:
    file_mapping() noexcept = default;
    ~file_mapping() = default;  // view, mapping object, then an owned file
    file_mapping(const file_mapping&) = delete;
    file_mapping& operator=(const file_mapping&) = delete;

    // Opens the file for reading (sharing read and delete) and maps a view of the whole file;
    // returns that view's size. Throws zel::exceptions::error "Unable to open file '<path>'!",
    // the mapping step's errors, or gsl::narrowing_error for a file of 4 GiB or more.
    uint32_t open(const std::wstring& path);

    // Maps the caller's file (read access needed), which is never closed here; with
    // map_first_view a view of the whole file follows. Throws "Unable to get file size!" or
    // "Unable to create file mapping!" with the last error.
    void open_handle(HANDLE file, bool map_first_view);

    // Replaces the view by one at offset of at most size bytes (0: to the end of the file);
    // returns its size, 0 when nothing is left at the offset. Throws zel::exceptions::error
    // "Unable to map a view of uninitialized mapping!" (no code), "Unable to map a view outside of
    // the file mapping!" (5) for an offset beyond the end, "Unable to create mapping view!" with
    // the last error; gsl::narrowing_error when size 0 asks for 4 GiB or more.
    uint32_t map_view(uint64_t offset, uint32_t size);

    // Releases view, mapping object and owned file; every field is empty again.
    void close() noexcept;

    bool initialised() const noexcept { return initialised_; }
    HANDLE mapping_handle() const noexcept { return mapping_.get(); }
    uint64_t file_size() const noexcept { return file_size_; }
    uint32_t protection() const noexcept { return protection_; }
    const MappedView& view() const noexcept { return view_; }

private:
    void create_mapping(HANDLE file);

    win::ScopedFileHandle file_;
    bool initialised_ = false;
    win::ScopedHandle mapping_;
    uint64_t file_size_ = 0;
    uint32_t protection_ = 0;
    MappedView view_;
};

namespace detail {

// The MapViewOfFile access for a page protection (FILE_MAP_READ for PAGE_READONLY).
DWORD view_access(uint32_t protection) noexcept;

} // namespace detail

} // namespace zel::files
