// system_folders.cpp: folders as another program's path names them (see system_folders.h).
#include "framework/core/files/system_folders.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/files/file_info.h"
#include "framework/core/files/handle_paths.h"
#include "framework/core/files/program_folders.h"
#include "framework/core/files/shell_folders.h"
#include "framework/core/handles/handle.h"
#include "framework/core/text/nocase.h"

#include <functional>

#include <windows.h>
#include <shlobj.h>

namespace zel::files {

// Rewrites a folder's path so that the system folder it lies in is replaced by that folder's final
// path, while links elsewhere in the path stay as named. The system's folders are first gathered
// with their usual places, and a usual place that differs is kept only if it is the same folder on
// disk. The innermost of them that holds the given folder is then found by comparing text, and
// just that part is resolved. A folder outside them all, or one whose system folder cannot be
// resolved, comes back in its comparable form.
std::wstring final_path_of_folder(const std::wstring& folder) {
    // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a directory. Without
    // FILE_FLAG_OPEN_REPARSE_POINT the open follows a link, so the handle is that of the target.
    const win::unique_handle opened(CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return opened ? final_path_of(opened.get()) : std::wstring();
}

std::vector<system_folder_place> system_folder_places() {
    std::wstring windows;
    try {
        windows = get_shell_folder_path(CSIDL_WINDOWS);
    } catch (const exceptions::error&) {
        // Without the Windows folder the system drive is not known either.
    }
    // The system drive is the Windows folder's: that folder is never moved once installed.
    const std::wstring system_drive = windows.size() >= 2 && windows[1] == L':' ? windows.substr(0, 2) : L"";
    // Each lookup is wrapped in a function so that it runs inside the loop's try, where one that
    // throws loses its own row and not the others.
    const struct {
        std::function<std::wstring()> now;
        const wchar_t* usual_place;
    } rows[] = {
        {[&] { return windows; }, L"\\Windows"},
        {[] { return get_shell_folder_path(CSIDL_COMMON_APPDATA); }, L"\\ProgramData"},
        {[] { return get_program_files_directory(environment::platform::x86); }, L"\\Program Files (x86)"},
        {[] { return get_program_files_directory(environment::platform::x64); }, L"\\Program Files"},
    };
    std::vector<system_folder_place> places;
    for (const auto& row : rows) {
        try {
            const std::wstring now = row.now();
            if (!now.empty()) {
                // With Windows at "C:\Windows" the drive is "C:" and the usual place of
                // ProgramData becomes "C:\ProgramData". Without a drive the old place stays empty
                // and is passed over later.
                places.push_back({now, system_drive.empty() ? std::wstring() : system_drive + row.usual_place});
            }
        } catch (const exceptions::error&) {
            // A folder the system cannot name is none of its own to trust.
        }
    }
    return places;
}

std::vector<std::wstring> trusted_system_folders(const std::vector<system_folder_place>& places) {
    std::vector<std::wstring> folders;
    for (const system_folder_place& place : places) {
        folders.push_back(place.now);
        // The old place counts only as the same folder, never as a link to anywhere else.
        if (!place.before.empty() &&
            nocase::compare(comparable_folder_path(place.before), comparable_folder_path(place.now)) != 0) {
            const std::optional<file_identity> before = identity_of(place.before);
            // The first test matters because two empty optionals compare equal: without it, an old
            // place would be accepted when neither folder could be identified.
            if (before && before == identity_of(place.now)) {
                folders.push_back(place.before);
            }
        }
    }
    return folders;
}

std::vector<std::wstring> movable_system_folders() {
    return trusted_system_folders(system_folder_places());
}

named_folder name_folder(const std::wstring& folder, const std::vector<std::wstring>& system_folders) {
    named_folder named{comparable_folder_path(folder), {}};
    for (const std::wstring& system_folder : system_folders) {
        const std::wstring candidate = comparable_folder_path(system_folder);
        // An empty candidate is ruled out before the comparisons, so it can never count as holding
        // the folder.
        const bool holds = !candidate.empty() && (nocase::compare(named.comparable, candidate) == 0 ||
                                                  lies_within(named.comparable, candidate));
        // The longest match wins whatever the order of the list: with "C:\A" and "C:\A\B" both
        // holding the folder, "C:\A\B" is kept.
        if (holds && candidate.size() > named.system_folder.size()) {
            named.system_folder = candidate;
        }
    }
    return named;
}

std::wstring placed_folder_path(const std::wstring& folder, const std::vector<std::wstring>& system_folders,
                                const std::function<std::wstring(const std::wstring&)>& final_path) {
    const named_folder named = name_folder(folder, system_folders);
    if (named.system_folder.empty()) {
        return named.comparable;
    }
    const std::wstring placed = final_path(named.system_folder);
    // The matched part is cut off by its length: for "C:\ProgramData\Velmora\log" the system
    // folder has 14 characters, leaving "\Velmora\log" to follow the final path. For the system
    // folder itself nothing is left to add.
    return placed.empty() ? named.comparable : placed + named.comparable.substr(named.system_folder.size());
}

std::wstring placed_folder_path(const std::wstring& folder, const std::vector<std::wstring>& system_folders) {
    return placed_folder_path(folder, system_folders, final_path_of_folder);
}

// Looks up the system's folders anew at each call; a caller with many folders can fetch the list
// once and pass it to the overload above.
std::wstring placed_folder_path(const std::wstring& folder) {
    return placed_folder_path(folder, movable_system_folders());
}

} // namespace zel::files
