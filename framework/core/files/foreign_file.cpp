// foreign_file.cpp: the one way into another program's file (see foreign_file.h).
#include "framework/core/files/foreign_file.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/files/file_head.h"
#include "framework/core/files/file_info.h"
#include "framework/core/files/file_itself.h"
#include "framework/core/files/handle_paths.h"
#include "framework/core/files/path_text.h"
#include "framework/core/files/shell_folders.h"
#include "framework/core/files/system_folders.h"
#include "framework/core/text/nocase.h"

#include <atomic>
#include <new>
#include <vector>

#include <shlobj.h>

namespace zel::files {

namespace {

std::atomic<foreign_refusal_reporter> reporter{nullptr};

// The system's folders do not move while the tool runs.
const std::vector<std::wstring>& system_folders() {
    static const std::vector<std::wstring> folders = movable_system_folders();
    return folders;
}

// Below the Windows folder the system gives its own files a second name in its component store,
// and users add no names there; elsewhere a second name counts only within the folder.
bool lies_in_windows_folder(const std::wstring& path) {
    static const std::wstring windows = [] {
        try {
            return comparable_folder_path(get_shell_folder_path(CSIDL_WINDOWS));
        } catch (const exceptions::error&) {
            return std::wstring(); // every second name is then judged by the folder
        }
    }();
    return !windows.empty() && lies_within(absolute_path(path), windows);
}

const wchar_t* what_befalls(foreign_use use) {
    switch (use) {
    case foreign_use::pack:
        return L"is left out of the package";
    case foreign_use::read:
        return L"is not read";
    case foreign_use::write:
        return L"is not written";
    }
    return L"is left alone";
}

DWORD refuse(foreign_use use, const std::wstring& path, DWORD code, const std::wstring& why) noexcept {
    try {
        if (const foreign_refusal_reporter report = reporter.load()) {
            report(L"The file \"" + path + L"\" " + what_befalls(use) + L": " + why);
        }
    } catch (const std::bad_alloc&) {
        // No memory for the line: the code alone still tells the caller.
    }
    return code;
}

constexpr const wchar_t* leads_anywhere = L", and what it leads to may be anyone's";

bool has_drive_letter(const std::wstring& path) {
    return path.size() >= 2 && path[1] == L':';
}

// The folders on a path's way below its root, outermost first ("C:\a\b" -> "C:\a", "C:\a\b").
std::vector<std::wstring> levels_of(const std::wstring& path) {
    std::vector<std::wstring> levels;
    for (size_t at = path.find(L'\\', 3); at != std::wstring::npos; at = path.find(L'\\', at + 1)) {
        levels.push_back(path.substr(0, at));
    }
    levels.push_back(path);
    return levels;
}

// A drive letter of one path that stands for a folder on the other's way (SUBST, or a drive of
// Wine's dosdevices pointed at a folder): the system names what lies there on that drive.
std::wstring drive_standing_for_folder(const std::wstring& one, const std::wstring& other) {
    if (!has_drive_letter(one) || !has_drive_letter(other) || nocase::compare(one.substr(0, 2), other.substr(0, 2)) == 0) {
        return {};
    }
    const std::optional<file_identity> root = identity_of(one.substr(0, 2) + L"\\");
    if (!root) {
        return {};
    }
    for (const std::wstring& level : levels_of(get_parent_directory(other))) {
        if (identity_of(level) == root) {
            return L"the drive letter " + one.substr(0, 2) + L" stands for the folder \"" + level +
                   L"\", where the file is not as its path names it";
        }
    }
    return {};
}

std::wstring outside_reason(const std::wstring& path, const std::wstring& final_path, const std::wstring& folder) {
    const std::wstring named = absolute_path(path);
    std::wstring drive = drive_standing_for_folder(final_path, named);
    if (drive.empty()) {
        drive = drive_standing_for_folder(named, final_path);
    }
    const std::wstring where = L"it lies at \"" + final_path + L"\", outside \"" + folder + L"\"";
    return drive.empty() ? where + L", so that folder or one above it is a link" + leads_anywhere
                         : where + L": " + drive;
}

// The folder a caller names, placed, remembered per thread: a batch names one folder for many files.
std::wstring placed(const std::wstring& folder) {
    thread_local std::wstring last_folder;
    thread_local std::wstring last_placed;
    if (last_folder.empty() || last_folder != folder) {
        last_placed = placed_folder_path(folder, system_folders());
        last_folder = folder;
    }
    return last_placed;
}

// A folder level opened as itself, held sharing no deletion, so that it cannot be renamed or
// replaced by a link while it is held; none when it is a link or cannot be opened.
struct level_open {
    win::unique_handle folder;
    DWORD error = ERROR_SUCCESS;
    bool link = false;
};

level_open open_level(const std::wstring& level) {
    level_open opened;
    opened.folder.reset(CreateFileW(level.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!opened.folder) {
        opened.error = GetLastError();
        return opened;
    }
    FILE_ATTRIBUTE_TAG_INFO tag{};
    const bool tagged = GetFileInformationByHandleEx(opened.folder.get(), FileAttributeTagInfo, &tag, sizeof tag);
    // Windows shows a junction or a symbolic link as a reparse point; Wine shows a Unix link to a
    // folder so too, and opens a link to a file as its target, which only the name tells.
    opened.link = !tagged || (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
                  (tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
                  !handle_names_path(opened.folder.get(), level);
    if (opened.link) {
        opened.folder.reset();
    }
    return opened;
}

// Every level between the system folder holding the file (or its drive's root) and the file,
// checked and held; the door's code when one is a link or cannot be had.
DWORD hold_levels(const std::wstring& path, missing_folders missing, std::vector<win::unique_handle>& held) {
    const std::wstring file_folder = get_parent_directory(absolute_path(path));
    const named_folder named = name_folder(file_folder, system_folders());
    if (named.comparable.size() < 3 || !has_drive_letter(named.comparable)) {
        return ERROR_BAD_PATHNAME; // a share's levels are the server's to keep
    }
    for (const std::wstring& level : levels_of(named.comparable)) {
        if (!named.system_folder.empty() && !lies_within(level, named.system_folder)) {
            continue; // the system folder and those above it count where the system puts them
        }
        level_open opened = open_level(level);
        const bool absent = opened.error == ERROR_FILE_NOT_FOUND || opened.error == ERROR_PATH_NOT_FOUND;
        if (!opened.folder && !opened.link && absent) {
            if (missing == missing_folders::fail) {
                return ERROR_PATH_NOT_FOUND;
            }
            if (!CreateDirectoryW(level.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
                return GetLastError();
            }
            opened = open_level(level);
        }
        if (opened.link) {
            return refuse(foreign_use::write, path, refused_as_link,
                          L"the folder \"" + level + L"\" on its way is a link" + leads_anywhere);
        }
        if (!opened.folder) {
            return opened.error;
        }
        held.push_back(std::move(opened.folder));
    }
    return ERROR_SUCCESS;
}

} // namespace

bool is_refusal(DWORD code) noexcept {
    return code == refused_as_link || code == ERROR_TOO_MANY_LINKS;
}

void set_foreign_refusal_reporter(foreign_refusal_reporter new_reporter) noexcept {
    reporter.store(new_reporter);
}

foreign_file open_foreign_file(const std::wstring& path, const std::wstring& folder, foreign_use use) {
    foreign_file result;
    if (folder.empty()) {
        result.error = ERROR_INVALID_PARAMETER; // no folder to judge the file by
        return result;
    }
    const std::wstring within = placed(folder);
    const names allowed = lies_in_windows_folder(path) ? names::any : names::within;
    file_itself opened = open_file_itself(path, {allowed, within});
    switch (opened.refused) {
    case refusal::none:
        break;
    case refusal::link:
        result.error = refuse(use, path, refused_as_link, std::wstring(L"it is a link") + leads_anywhere);
        return result;
    case refusal::outside:
        result.error = refuse(use, path, refused_as_link, outside_reason(path, opened.final_path, within));
        return result;
    case refusal::other_names:
        result.error = refuse(use, path, ERROR_TOO_MANY_LINKS,
                              L"it has another name too (a hard link), which may be one that a user gave a file "
                              L"they cannot read");
        return result;
    }
    if (!opened.file) {
        result.error = opened.error;
        return result;
    }
    result.file = std::move(opened.file);
    result.several_names = opened.several_names && allowed == names::within;
    return result;
}

foreign_bytes read_foreign_file(const std::wstring& path, const std::wstring& folder, std::size_t limit) {
    foreign_bytes result;
    const foreign_file opened = open_foreign_file(path, folder, foreign_use::read);
    if (!opened.file) {
        result.error = opened.error;
        return result;
    }
    file_head head = read_open_file_head(opened.file.get(), limit);
    result.error = head.error;
    result.bytes = std::move(head.bytes);
    result.whole = head.whole;
    return result;
}

DWORD write_foreign_file(const std::wstring& path, const std::wstring& folder, missing_folders missing,
                         const whole_change& change) {
    if (folder.empty()) {
        return ERROR_INVALID_PARAMETER;
    }
    std::vector<win::unique_handle> levels;
    if (const DWORD held = hold_levels(path, missing, levels); held != ERROR_SUCCESS) {
        return held;
    }
    {
        const foreign_file opened = open_foreign_file(path, folder, foreign_use::write);
        if (!opened.file && opened.error != ERROR_FILE_NOT_FOUND) {
            return opened.error;
        }
        // A file with other names is not replaced: the other names would keep the old bytes.
        if (opened.several_names) {
            return refuse(foreign_use::write, path, ERROR_TOO_MANY_LINKS,
                          L"it has another name too (a hard link), which would keep the old content");
        }
    }
    // The levels stay held: the file the door judged is the one rewritten.
    return rewrite_file_whole(path, change);
}

DWORD write_foreign_file(const std::wstring& path, const std::wstring& folder, missing_folders missing,
                         std::string_view content) {
    return write_foreign_file(path, folder, missing, [&](const std::optional<std::string>&) {
        return whole_rewrite{ERROR_SUCCESS, std::string(content)};
    });
}

} // namespace zel::files
