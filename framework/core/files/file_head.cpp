// file_head.cpp: reading the head of a file (see file_head.h).
#include "framework/core/files/file_head.h"

#include "framework/core/files/handle_paths.h"
#include "framework/core/handles/handle.h"

namespace zel::files {

file_head read_file_head(const std::wstring& path, std::size_t limit) {
    file_head head;
    const win::unique_handle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        head.error = GetLastError();
        return head;
    }
    const bool linked = !is_file_itself(file.get(), path);
    head = read_open_file_head(file.get(), limit);
    head.linked = linked;
    return head;
}

file_head read_open_file_head(HANDLE file, std::size_t limit) {
    file_head head;
    if (GetFileType(file) != FILE_TYPE_DISK) {
        head.error = ERROR_BAD_FILE_TYPE;
        return head;
    }
    // One byte beyond the limit says whether the file goes on.
    const std::size_t most = limit + 1;
    LARGE_INTEGER expected{};
    const bool known = GetFileSizeEx(file, &expected) && expected.QuadPart < static_cast<LONGLONG>(most);
    head.bytes.resize(known ? static_cast<std::size_t>(expected.QuadPart) + 1 : most);
    std::size_t size = 0;
    for (DWORD read = 1; read != 0 && size < most;) {
        if (size == head.bytes.size()) {
            head.bytes.resize(most);
        }
        if (!ReadFile(file, head.bytes.data() + size, static_cast<DWORD>(head.bytes.size() - size), &read,
                      nullptr)) {
            head.error = GetLastError();
            head.bytes.clear();
            return head;
        }
        size += read;
    }
    head.whole = size <= limit;
    head.bytes.resize(head.whole ? size : limit);
    return head;
}

bool read_exactly_at(HANDLE file, uint64_t offset, void* bytes, DWORD count) noexcept {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD read = 0;
    if (!ReadFile(file, bytes, count, &read, &at)) {
        return false;
    }
    if (read != count) {
        SetLastError(ERROR_HANDLE_EOF);
        return false;
    }
    return true;
}

} // namespace zel::files
