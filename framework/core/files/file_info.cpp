// file_info.cpp: file sizes, write-time order, stamps and identities (see file_info.h).
#include "framework/core/files/file_info.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/handles/handle.h"

#include <algorithm>

#include <windows.h>

namespace zel::files {

namespace {

// The standard attribute data; false with the last error set.
bool read_attributes(const std::wstring& path, WIN32_FILE_ATTRIBUTE_DATA& data) {
    return GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) != FALSE;
}

uint64_t as_number(DWORD high, DWORD low) {
    return (uint64_t{high} << 32) + low;
}

uint64_t as_number(const FILETIME& time) {
    return as_number(time.dwHighDateTime, time.dwLowDateTime);
}

} // namespace

uint64_t get_file_size(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!read_attributes(path, data)) {
        throw exceptions::error(static_cast<int32_t>(GetLastError()), L"Unable to get size of file '%ls'!",
                                path.c_str());
    }
    return as_number(data.nFileSizeHigh, data.nFileSizeLow);
}

uint64_t get_write_time(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!read_attributes(path, data)) {
        throw exceptions::error(static_cast<int32_t>(GetLastError()), "Failed to get file write time");
    }
    return as_number(data.ftLastWriteTime);
}

bool is_newer(const std::wstring& first, const std::wstring& second) {
    return get_write_time(first) > get_write_time(second);
}

namespace detail {

void sort_newest_first(std::vector<std::pair<uint64_t, std::wstring>>& timed_paths) {
    std::sort(timed_paths.begin(), timed_paths.end(),
              [](const auto& left, const auto& right) { return left.first > right.first; });
}

} // namespace detail

void sort_by_write_time(std::vector<std::wstring>& paths) {
    std::vector<std::pair<uint64_t, std::wstring>> timed_paths;
    timed_paths.reserve(paths.size());
    for (const std::wstring& path : paths) {
        timed_paths.emplace_back(get_write_time(path), path);
    }
    detail::sort_newest_first(timed_paths);
    for (size_t i = 0; i < paths.size(); ++i) {
        paths[i] = std::move(timed_paths[i].second);
    }
}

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
