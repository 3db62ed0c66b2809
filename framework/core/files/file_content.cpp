// file_content.cpp: whole-file writes (see file_content.h).
#include "framework/core/files/file_content.h"

#include "framework/core/files/directories.h"
#include "framework/core/exceptions/exceptions.h"
#include "framework/core/files/path_text.h"
#include "framework/core/handles/scoped_handles.h"

#include <gsl/narrow>

#include <algorithm>
#include <atomic>

namespace zel::files {

namespace {

// Null stands for WriteFile itself; write_whole chooses between the two at each call.
std::atomic<file_writer> installed_writer{nullptr};

// Call it directly after the failed call, as it reads the last error. A code of 0 becomes
// ERROR_WRITE_FAULT, so the exception never carries a success code.
[[noreturn]] void fail_write() {
    const DWORD code = GetLastError();
    throw exceptions::error(static_cast<int32_t>(code != ERROR_SUCCESS ? code : ERROR_WRITE_FAULT),
                            "set_file_content");
}

} // namespace

void set_file_writer(file_writer writer) noexcept {
    installed_writer.store(writer);
}

bool write_whole(HANDLE file, const void* bytes, DWORD count) noexcept {
    // Loaded once, so the null test and the call use the same pointer even when set_file_writer
    // runs in between.
    const file_writer installed = installed_writer.load();
    DWORD written = 0;
    if (!(installed != nullptr ? installed : &WriteFile)(file, bytes, count, &written, nullptr)) {
        return false;
    }
    if (written != count) {
        SetLastError(ERROR_DISK_FULL); // the disk took only a part and set no code of its own
        return false;
    }
    return true;
}

void write_whole_or_throw(HANDLE file, const void* bytes, size_t count) {
    // gsl::narrow throws when count does not fit a DWORD, before any byte is written, where a
    // plain cast would silently write less.
    if (!write_whole(file, bytes, gsl::narrow<DWORD>(count))) {
        fail_write();
    }
}

void overwrite_file_content(HANDLE file, const void* bytes, size_t count) {
    if (SetFilePointer(file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) {
        fail_write();
    }
    write_whole_or_throw(file, bytes, count);
    // Cuts the file where the write ended: 4 bytes written over a 10-byte file leave 4, not the
    // old tail.
    if (!SetEndOfFile(file)) {
        fail_write();
    }
}

bool extend_with_zeros(HANDLE file, uint64_t size) {
    LARGE_INTEGER old_size{};
    if (!GetFileSizeEx(file, &old_size)) {
        return false;
    }
    // A file already long enough is left as it is; this function never shortens one.
    if (static_cast<uint64_t>(old_size.QuadPart) >= size) {
        return true;
    }
    if (!SetFilePointerEx(file, old_size, nullptr, FILE_BEGIN)) {
        return false;
    }
    static constexpr char zeros[64 * 1024] = {};
    for (uint64_t left = size - old_size.QuadPart; left != 0;) {
        // Growing from 10,000 to 150,000 bytes leaves 140,000 to write, in chunks of 65,536,
        // 65,536 and 8,928.
        const DWORD chunk = static_cast<DWORD>(std::min<uint64_t>(left, sizeof zeros));
        DWORD written = 0;
        if (!WriteFile(file, zeros, chunk, &written, nullptr) || written != chunk) {
            // Saved first because the two calls that cut the file back to its old size can replace
            // the last error, which the caller is to find set.
            DWORD code = GetLastError();
            if (code == ERROR_SUCCESS) {
                code = ERROR_WRITE_FAULT; // a short write sets no code of its own
            }
            SetFilePointerEx(file, old_size, nullptr, FILE_BEGIN);
            SetEndOfFile(file);
            SetLastError(code);
            return false;
        }
        left -= chunk;
    }
    return true;
}

void set_file_content(const std::wstring& path, const void* bytes, size_t count) {
    // The result is not tested: if the parent is still missing, CreateFileW fails and its code is
    // thrown.
    create_directories(get_parent_directory(path));
    const win::ScopedFileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                                 nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        throw exceptions::error(static_cast<int32_t>(GetLastError()), L"set_file_content '%ls'", path.c_str());
    }
    overwrite_file_content(file.get(), bytes, count);
}

} // namespace zel::files
