// foreign_file.cpp: the one way into another program's file (see foreign_file.h).
#include "framework/core/files/foreign_file.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/files/directories.h"
#include "framework/core/files/file_head.h"
#include "framework/core/files/file_itself.h"
#include "framework/core/files/foreign_door.h"
#include "framework/core/files/handle_paths.h"
#include "framework/core/files/path_text.h"
#include "framework/core/files/shell_folders.h"
#include "framework/core/files/system_folders.h"

#include <vector>

#include <shlobj.h>

namespace zel::files {

namespace {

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

DWORD refuse_file(foreign_use use, const std::wstring& path, DWORD code, const std::wstring& why) noexcept {
    return door::refuse(L"file", use, path, code, why);
}

bool has_drive_letter(const std::wstring& path) {
    return path.size() >= 2 && path[1] == L':';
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
    const named_folder named = name_folder(file_folder, *door::system_folders());
    if (named.comparable.size() < 3 || !has_drive_letter(named.comparable)) {
        return ERROR_BAD_PATHNAME; // a share's levels are the server's to keep
    }
    for (const std::wstring& level : door::levels_of(named.comparable)) {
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
            return refuse_file(foreign_use::write, path, refused_as_link,
                          L"the folder \"" + level + L"\" on its way is a link" + door::leads_anywhere);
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

namespace door {

foreign_file open_judged(const std::wstring& path, const std::wstring& folder, const std::wstring& within,
                         foreign_use use, DWORD access) {
    foreign_file result;
    const names allowed = lies_in_windows_folder(path) ? names::any : names::within;
    file_itself opened = open_file_itself(path, {allowed, within, access});
    switch (opened.refused) {
    case refusal::none:
        break;
    case refusal::link:
        result.error = refuse_file(use, path, refused_as_link, std::wstring(L"it is a link") + leads_anywhere);
        return result;
    case refusal::outside:
        result.error = refuse_file(use, path, refused_as_link,
                              L"it does not lie within \"" + folder + L"\": " +
                                  elsewhere_reason(path, opened.final_path, L"a folder on its way is a link"));
        return result;
    case refusal::other_names:
        result.error = refuse_file(use, path, ERROR_TOO_MANY_LINKS,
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

} // namespace door

foreign_file open_foreign_file(const std::wstring& path, const std::wstring& folder, foreign_use use) {
    if (folder.empty()) {
        foreign_file result;
        result.error = ERROR_INVALID_PARAMETER; // no folder to judge the file by
        return result;
    }
    const std::wstring named_folder = plain_path(folder);
    return door::open_judged(plain_path(path), named_folder, door::placed(named_folder), use, GENERIC_READ);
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

DWORD write_foreign_file(const std::wstring& given_path, const std::wstring& folder, missing_folders missing,
                         const whole_change& change) {
    if (folder.empty()) {
        return ERROR_INVALID_PARAMETER;
    }
    const std::wstring path = plain_path(given_path);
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
            return refuse_file(foreign_use::write, path, ERROR_TOO_MANY_LINKS,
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

write_probe probe_foreign_write(const std::wstring& given_path, const std::wstring& folder) {
    write_probe probe;
    if (folder.empty()) {
        probe.created = ERROR_INVALID_PARAMETER;
        return probe;
    }
    const std::wstring path = plain_path(given_path);
    std::vector<win::unique_handle> levels;
    probe.created = hold_levels(path, missing_folders::fail, levels);
    if (probe.created != ERROR_SUCCESS) {
        return probe;
    }
    // A new file only: whatever is at the name (a file, a link) is neither opened nor changed. The
    // levels are held, so the file is made where the door judged them.
    const win::unique_handle made(CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                              nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!made) {
        const DWORD error = GetLastError();
        probe.created = error == ERROR_FILE_EXISTS ? ERROR_ALREADY_EXISTS : error;
        return probe;
    }
    probe.deleted = delete_on_close(made.get()) ? ERROR_SUCCESS : GetLastError();
    return probe;
}

} // namespace zel::files
