// file_change.cpp: judging a read of a file that may change meanwhile (see file_change.h).
#include "framework/core/files/file_change.h"

#include "framework/hashing/crc/crc32_slice.h"

#include <algorithm>
#include <memory>
#include <new>

namespace zel::files {

namespace {

constexpr DWORD judging_chunk = 64 * 1024;

// Whether the file's first `length` bytes still have the CRC-32 `crc`.
bool start_unchanged(HANDLE file, uint64_t length, uint32_t crc) noexcept {
    const std::unique_ptr<char[]> buffer(new (std::nothrow) char[judging_chunk]);
    const LARGE_INTEGER start{};
    if (!buffer || !SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) {
        return false;
    }
    uint32_t again = 0;
    for (uint64_t left = length; left != 0;) {
        DWORD read = 0;
        if (!ReadFile(file, buffer.get(), static_cast<DWORD>(std::min<uint64_t>(left, judging_chunk)), &read, nullptr) ||
            read == 0) {
            return false;
        }
        again = crypto::crc32_ieee_update(again, buffer.get(), read);
        left -= read;
    }
    return again == crc;
}

} // namespace

std::optional<file_mark> mark_of(HANDLE file) noexcept {
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(file, &information)) {
        return std::nullopt;
    }
    file_mark mark;
    mark.size = uint64_t{information.nFileSizeHigh} << 32 | information.nFileSizeLow;
    mark.last_write = static_cast<int64_t>(uint64_t{information.ftLastWriteTime.dwHighDateTime} << 32 |
                                           information.ftLastWriteTime.dwLowDateTime);
    return mark;
}

read_verdict judge_read(HANDLE file, const file_mark& before, uint64_t read, uint32_t crc) noexcept {
    const std::optional<file_mark> after = mark_of(file);
    if (!after || read < before.size || after->size < read) {
        return read_verdict::changed;
    }
    if (*after == before && read == before.size) {
        return read_verdict::whole;
    }
    // Longer, or written without a change of size: only the bytes themselves tell.
    return start_unchanged(file, read, crc) ? read_verdict::prefix : read_verdict::changed;
}

} // namespace zel::files
