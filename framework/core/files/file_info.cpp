// file_info.cpp: write-time order, stamps and identities (see file_info.h).
#include "framework/core/files/file_info.h"

#include "framework/core/handles/handle.h"

#include <algorithm>

#include <windows.h>

namespace zel::files {

namespace {

uint64_t as_number(DWORD high, DWORD low) {
    return (uint64_t{high} << 32) + low;
}

uint64_t as_number(const FILETIME& time) {
    return as_number(time.dwHighDateTime, time.dwLowDateTime);
}

} // namespace

namespace detail {

void sort_newest_first(std::vector<std::pair<uint64_t, std::wstring>>& timed_paths) {
    std::sort(timed_paths.begin(), timed_paths.end(),
              [](const auto& left, const auto& right) { return left.first > right.first; });
}

} // namespace detail

std::optional<file_stamp> stamp_of(const std::wstring& path) {
    // No data access: the open needs no share of whoever holds the file.
    const win::unique_handle file(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return file ? stamp_of(file.get()) : std::nullopt;
}

std::optional<file_stamp> stamp_of(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(file, &information)) {
        return std::nullopt;
    }
    return file_stamp{as_number(information.nFileSizeHigh, information.nFileSizeLow),
                      as_number(information.ftLastWriteTime),
                      {information.dwVolumeSerialNumber, as_number(information.nFileIndexHigh, information.nFileIndexLow)}};
}

std::optional<file_identity> identity_of(const std::wstring& path) {
    // No data access: the open needs no share of whoever holds the file.
    const win::unique_handle file(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return file ? identity_of(file.get()) : std::nullopt;
}

std::optional<file_identity> identity_of(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(file, &information)) {
        return std::nullopt;
    }
    return file_identity{information.dwVolumeSerialNumber,
                         as_number(information.nFileIndexHigh, information.nFileIndexLow)};
}

} // namespace zel::files
