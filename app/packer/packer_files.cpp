// packer_files.cpp: the file ends of the packers.
#include "app/packer/packer_files.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/files/temp_files.h"

#include <algorithm>

namespace zel::packers::detail {

namespace {

// Leaves out FILE_SHARE_WRITE: while a packer holds the file, others may read, rename or delete it
// but not open it for writing.
constexpr DWORD shared_read_delete = FILE_SHARE_READ | FILE_SHARE_DELETE;

} // namespace

win::unique_handle open_packer_input(const std::wstring& path) {
    win::unique_handle file(CreateFileW(path.c_str(), GENERIC_READ, shared_read_delete, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file) {
        throw exceptions::error(static_cast<int32_t>(GetLastError()), L"Unable to open file '%ls'!", path.c_str());
    }
    return file;
}

win::unique_handle create_packer_output(const std::wstring& path) {
    win::unique_handle file(CreateFileW(path.c_str(), GENERIC_WRITE, shared_read_delete, nullptr, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        throw exceptions::error(static_cast<int32_t>(GetLastError()), L"Unable to create file '%ls'!", path.c_str());
    }
    return file;
}

bool is_valid_handle(HANDLE handle) noexcept {
    // Both forms of failure count: CreateFileW returns INVALID_HANDLE_VALUE, many other Windows
    // calls return null.
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

bool write_all(HANDLE file, const void* bytes, size_t count) noexcept {
    const auto* next = static_cast<const uint8_t*>(bytes);
    while (count != 0) {
        // WriteFile takes a 32-bit count, so large buffers go in pieces of at most 16 MiB: 40 MiB
        // becomes 16, 16 and 8.
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(count, 0x1000000));
        DWORD written = 0;
        if (!WriteFile(file, next, chunk, &written, nullptr)) {
            return false;
        }
        // A success that wrote nothing would loop forever. The error is set by hand because
        // callers read GetLastError after a false.
        if (written == 0) {
            SetLastError(ERROR_WRITE_FAULT);
            return false;
        }
        next += written;
        count -= written;
    }
    return true;
}

void delete_output(win::unique_handle& file, const std::wstring& path) noexcept {
    // Closed first, since a deleted file's name can linger while a handle is open.
    file.reset();
    files::delete_file(path);
}

} // namespace zel::packers::detail
