// directories.cpp: creating and removing folders, never through a link (see directories.h).
#include "framework/core/files/directories.h"

#include "framework/core/files/directory_walk.h"
#include "framework/core/files/handle_paths.h"
#include "framework/core/files/path_text.h"
#include "framework/core/handles/handle.h"

namespace zel::files {

namespace {

// The attributes SetFileAttributesW accepts, without FILE_ATTRIBUTE_READONLY (1).
constexpr DWORD settable_attributes_but_read_only = 0x3126;
// One pause for a directory that another process (an indexer, a scanner) still holds open.
constexpr DWORD retry_pause_ms = 10;

bool shows_link(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Opens the entry itself: a link as the link, never what it points to (Windows; Wine opens the
// target of a Unix link all the same).
win::unique_handle open_as_itself(const std::wstring& path, DWORD access, DWORD share) {
    return win::unique_handle(CreateFileW(path.c_str(), access | SYNCHRONIZE, share, nullptr, OPEN_EXISTING,
                                          FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

DWORD attributes_of(HANDLE entry) {
    FILE_BASIC_INFO info{};
    return GetFileInformationByHandleEx(entry, FileBasicInfo, &info, sizeof info) ? info.FileAttributes
                                                                                  : INVALID_FILE_ATTRIBUTES;
}

// Whether an entry opened as itself is a folder and no link. Windows shows a link in the handle;
// Wine opens a Unix link's target and shows the link only in the path's own attributes.
bool is_plain_folder(HANDLE entry, const std::wstring& path) {
    const DWORD attributes = attributes_of(entry);
    const DWORD path_attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           !shows_link(attributes) && path_attributes != INVALID_FILE_ATTRIBUTES && !shows_link(path_attributes);
}

void clear_read_only(HANDLE entry) {
    FILE_BASIC_INFO info{};
    if (GetFileInformationByHandleEx(entry, FileBasicInfo, &info, sizeof info) &&
        (info.FileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
        // Times of 0 stay as they are.
        FILE_BASIC_INFO changed{{}, {}, {}, {}, info.FileAttributes & ~DWORD{FILE_ATTRIBUTE_READONLY}};
        SetFileInformationByHandle(entry, FileBasicInfo, &changed, sizeof changed);
    }
}

// Removes a link to a folder as a link, or names it to left_link when it stays.
bool remove_link_or_tell(const std::wstring& path, const link_left& left_link) {
    if (remove_directory_link(path)) {
        return true;
    }
    if (left_link) {
        left_link(path, GetLastError());
    }
    return false;
}

// Removes a folder the removal has emptied through a handle to the folder itself, so that a link
// put in its place meanwhile is removed as a link (or left) and never followed.
bool remove_emptied_folder(const std::wstring& path, const link_left& left_link) {
    bool disposed = false;
    {
        const win::unique_handle folder = open_as_itself(path, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
        if (folder && !is_plain_folder(folder.get(), path)) {
            return remove_link_or_tell(path, left_link);
        }
        if (folder) {
            clear_read_only(folder.get());
            disposed = delete_on_close(folder.get());
        }
    }
    if (!disposed && is_directory(path)) {
        Sleep(retry_pause_ms);
    }
    return !is_directory(path);
}

class tree_removal {
public:
    tree_removal(const detail::entering_folder& entering, const link_left& left_link)
        : entering_(entering), left_link_(left_link) {}

    bool remove(const std::wstring& folder) const {
        if (entering_) {
            entering_(folder);
        }
        remove_contents(folder);
        return remove_emptied_folder(folder, left_link_);
    }

private:
    // Removes what the folder holds, unless it turns out to be a link (or cannot be held). Held
    // without FILE_SHARE_DELETE, it cannot be moved or replaced while its contents go; listing
    // access makes the hold count against others' share modes, as attribute access alone would not.
    void remove_contents(const std::wstring& folder) const {
        const win::unique_handle held =
            open_as_itself(folder, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE);
        if (!held || !is_plain_folder(held.get(), folder)) {
            return;
        }
        for (const std::wstring& entry : list_directory(folder, L"*", false, false)) {
            if (is_directory(entry)) {
                remove(entry);
            } else if (!delete_file_itself(entry) && GetLastError() == ERROR_NOT_A_REPARSE_POINT && left_link_) {
                left_link_(entry, ERROR_NOT_A_REPARSE_POINT);
            }
        }
    }

    const detail::entering_folder& entering_;
    const link_left& left_link_;
};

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

bool is_directory_link(const std::wstring& path) noexcept {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return shows_link(attributes) && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool delete_on_close(HANDLE entry) noexcept {
    FILE_DISPOSITION_INFO disposition{TRUE};
    return SetFileInformationByHandle(entry, FileDispositionInfo, &disposition, sizeof disposition) != FALSE;
}

bool remove_directory_link(const std::wstring& path) noexcept {
    DWORD error = ERROR_SUCCESS;
    {
        const win::unique_handle link = open_as_itself(path, DELETE | FILE_READ_ATTRIBUTES,
                                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
        if (!link) {
            return false;
        }
        // A handle that shows no link holds the target (or a folder put in the link's place):
        // deleting through it would delete that.
        if (!shows_link(attributes_of(link.get()))) {
            error = ERROR_NOT_A_REPARSE_POINT;
        } else if (!delete_on_close(link.get())) {
            error = GetLastError();
        }
    }
    SetLastError(error);
    return error == ERROR_SUCCESS;
}

bool delete_file_itself(const std::wstring& path) noexcept {
    DWORD error = ERROR_SUCCESS;
    {
        const win::unique_handle file = open_as_itself(path, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
        if (!file) {
            return false;
        }
        const DWORD attributes = attributes_of(file.get());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            error = GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_INVALID_FUNCTION;
        } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            error = ERROR_DIRECTORY;
        } else if (!shows_link(attributes) && !handle_names_path(file.get(), path)) {
            // A handle that shows no link but names another file holds a link's target: deleting
            // or changing anything through it would do that to the target.
            error = ERROR_NOT_A_REPARSE_POINT;
        } else {
            clear_read_only(file.get());
            if (!delete_on_close(file.get())) {
                error = GetLastError();
            }
        }
    }
    SetLastError(error);
    return error == ERROR_SUCCESS;
}

bool remove_directory_tree(const std::wstring& path, const link_left& left_link) noexcept {
    return detail::remove_directory_tree(path, {}, left_link);
}

namespace detail {

bool remove_directory_tree(const std::wstring& path, const entering_folder& entering,
                           const link_left& left_link) noexcept {
    if (path.empty()) {
        return false;
    }
    try {
        return tree_removal(entering, left_link).remove(path);
    } catch (...) {
        // No memory for a listing: what was removed stays removed.
        return !is_directory(path);
    }
}

} // namespace detail

} // namespace zel::files
