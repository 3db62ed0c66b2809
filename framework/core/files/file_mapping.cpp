// file_mapping.cpp: read-only file mapping with one view (see file_mapping.h).
#include "framework/core/files/file_mapping.h"

#include "framework/core/exceptions/exceptions.h"

#include <gsl/narrow>

namespace zel::files {

void MappedView::assign(const void* base, uint32_t size) noexcept {
    reset();
    mapped_ = true;
    base_ = static_cast<const uint8_t*>(base);
    size_ = size;
}

void MappedView::reset() noexcept {
    if (base_ != nullptr) {
        UnmapViewOfFile(base_);
    }
    mapped_ = false;
    base_ = nullptr;
    size_ = 0;
}

namespace detail {

DWORD view_access(uint32_t protection) noexcept {
    switch (protection) {
    case PAGE_READONLY:
        return FILE_MAP_READ;
    case PAGE_READWRITE:
        return FILE_MAP_READ | FILE_MAP_WRITE;
    case PAGE_WRITECOPY:
        return FILE_MAP_COPY;
    case PAGE_EXECUTE_READ:
        return FILE_MAP_EXECUTE | FILE_MAP_READ;
    case PAGE_EXECUTE_READWRITE:
        return FILE_MAP_EXECUTE | FILE_MAP_READ | FILE_MAP_WRITE;
    case PAGE_EXECUTE_WRITECOPY:
        return FILE_MAP_EXECUTE | FILE_MAP_COPY;
    default:
        return 0;
    }
}

} // namespace detail

uint32_t file_mapping::open(const std::wstring& path) {
    close();
    file_ = win::ScopedFileHandle(CreateFileW(path.c_str(), FILE_READ_DATA, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                              nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file_) {
        throw exceptions::error(static_cast<int32_t>(GetLastError()), L"Unable to open file '%ls'!", path.c_str());
    }
    create_mapping(file_.get());
    return map_view(0, 0);
}

void file_mapping::open_handle(HANDLE file, bool map_first_view) {
    close();
    create_mapping(file);
    if (map_first_view) {
        map_view(0, 0);
    }
}

void file_mapping::create_mapping(HANDLE file) {
    file_size_ = 0;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size)) {
        throw exceptions::error(static_cast<int32_t>(GetLastError()), "Unable to get file size!");
    }
    file_size_ = static_cast<uint64_t>(size.QuadPart);
    // The system refuses to map an empty file (1006); such a file simply has nothing to view.
    if (file_size_ != 0) {
        mapping_ = win::ScopedHandle(CreateFileMappingW(file, nullptr, PAGE_READONLY, size.HighPart, size.LowPart,
                                                        nullptr));
        if (!mapping_) {
            throw exceptions::error(static_cast<int32_t>(GetLastError()), "Unable to create file mapping!");
        }
    }
    protection_ = PAGE_READONLY;
    initialised_ = true;
}

uint32_t file_mapping::map_view(uint64_t offset, uint32_t size) {
    if (!initialised_) {
        throw exceptions::error("Unable to map a view of uninitialized mapping!");
    }
    if (offset > file_size_) {
        throw exceptions::error(ERROR_ACCESS_DENIED, "Unable to map a view outside of the file mapping!");
    }
    const uint64_t rest = file_size_ - offset;
    if (size == 0) {
        size = gsl::narrow<uint32_t>(rest);
    } else if (size > rest) {
        size = static_cast<uint32_t>(rest);
    }
    view_.reset();
    if (size == 0) {
        view_.assign(nullptr, 0);
        return 0;
    }
    const void* base = MapViewOfFile(mapping_.get(), detail::view_access(protection_),
                                     static_cast<DWORD>(offset >> 32), static_cast<DWORD>(offset), size);
    if (base == nullptr) {
        throw exceptions::error(static_cast<int32_t>(GetLastError()), "Unable to create mapping view!");
    }
    view_.assign(base, size);
    return size;
}

void file_mapping::close() noexcept {
    view_.reset();
    mapping_.reset();
    protection_ = 0;
    file_size_ = 0;
    initialised_ = false;
    file_.reset();
}

} // namespace zel::files
