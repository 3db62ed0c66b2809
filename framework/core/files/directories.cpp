// directories.cpp: creating and removing folders (see directories.h).
#include "framework/core/files/directories.h"

#include "framework/core/files/directory_walk.h"
#include "framework/core/files/path_text.h"
#include "framework/core/files/temp_files.h"

#include <vector>

namespace zel::files {

namespace {

// The attributes SetFileAttributesW accepts, without FILE_ATTRIBUTE_READONLY (1).
constexpr DWORD settable_attributes_but_read_only = 0x3126;
// One pause for a directory that another process (an indexer, a scanner) still holds open.
constexpr DWORD retry_pause_ms = 10;

} // namespace

bool is_directory(const std::wstring& path) noexcept {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool create_directories(const std::wstring& path, SECURITY_ATTRIBUTES* security) noexcept {
    try {
        // Each prefix ending in a separator, from index 1 on (a leading "\" names no folder);
        // failures are expected for the drive and for folders that exist.
        for (size_t i = 1; i < path.size(); ++i) {
            if (is_path_separator(path[i])) {
                CreateDirectoryW(path.substr(0, i + 1).c_str(), security);
            }
        }
    } catch (...) {
        return false;  // no memory for a prefix
    }
    SetLastError(ERROR_SUCCESS);
    CreateDirectoryW(path.c_str(), security);
    const DWORD code = GetLastError();
    const bool created = is_directory(path);
    SetLastError(code);
    return created;
}

bool remove_directory(const std::wstring& path) noexcept {
    if (path.empty()) {
        return false;
    }
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        const DWORD kept = attributes & settable_attributes_but_read_only;
        SetFileAttributesW(path.c_str(), kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL);
        if (!RemoveDirectoryW(path.c_str())) {
            Sleep(retry_pause_ms);
        }
    }
    return !is_directory(path);
}

bool remove_directory_tree(const std::wstring& path) noexcept {
    if (path.empty()) {
        return false;
    }
    try {
        // The walk reports a folder before its contents: backwards, every entry comes after
        // everything inside it.
        const std::vector<std::wstring> entries = list_directory(path, L"*", true, false);
        for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
            if (!delete_file(*entry)) {
                remove_directory(*entry);
            }
        }
    } catch (...) {
        // No memory for the listing: what was removed stays removed.
    }
    return remove_directory(path);
}

} // namespace zel::files
