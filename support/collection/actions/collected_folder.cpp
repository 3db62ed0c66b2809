// collected_folder.cpp: the folder a copy item collects from (see collected_folder.h).
#include "support/collection/actions/collected_folder.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/files/handle_paths.h"
#include "framework/core/files/program_folders.h"
#include "framework/core/files/shell_folders.h"
#include "framework/core/handles/handle.h"
#include "framework/core/text/nocase.h"

#include <functional>

#include <windows.h>
#include <shlobj.h>

namespace zel::support_fwk {

namespace {

// Rewrites a folder path so that the system folder holding it appears at its final location, while
// links below that folder stay as named. The one-argument overload gathers the system folders here
// and passes them to the detail overload, which picks the innermost match, opens it and joins its
// final path to the rest.
std::vector<std::wstring> system_folders() {
    const std::function<std::wstring()> lookups[] = {
        [] { return files::get_shell_folder_path(CSIDL_WINDOWS); },
        [] { return files::get_shell_folder_path(CSIDL_COMMON_APPDATA); },
        [] { return files::get_program_files_directory(environment::platform::x86); },
        [] { return files::get_program_files_directory(environment::platform::x64); },
    };
    std::vector<std::wstring> folders;
    for (const auto& lookup : lookups) {
        // The try sits inside the loop, so a failed lookup drops its own entry and the others
        // still count.
        try {
            folders.push_back(lookup());
        } catch (const exceptions::error&) {
            // A folder the system cannot name is none of its own to trust.
        }
    }
    return folders;
}

// Where the system puts the folder; empty when that cannot be had.
std::wstring final_path_of_folder(const std::wstring& folder) {
    // CreateFileW opens a directory only with FILE_FLAG_BACKUP_SEMANTICS. Without
    // FILE_FLAG_OPEN_REPARSE_POINT it follows a link, so the handle is the target's.
    const win::unique_handle opened(CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return opened ? files::final_path_of(opened.get()) : std::wstring();
}

} // namespace

namespace detail {

std::wstring collected_folder_path(const std::wstring& folder, const std::vector<std::wstring>& system_folders) {
    const std::wstring comparable = files::comparable_folder_path(folder);
    std::wstring holder; // the innermost system folder the folder is or lies in
    for (const std::wstring& system_folder : system_folders) {
        const std::wstring candidate = files::comparable_folder_path(system_folder);
        const bool holds = !candidate.empty() && (nocase::compare(comparable, candidate) == 0 ||
                                                  files::lies_within(comparable, candidate));
        // Both candidates are prefixes of the same path, so the longer one is the deeper; a folder
        // listed twice changes nothing.
        if (holds && candidate.size() > holder.size()) {
            holder = candidate;
        }
    }
    if (holder.empty()) {
        return comparable;
    }
    const std::wstring placed = final_path_of_folder(holder);
    // Only the holder's length is used, since its letter case may differ. With holder
    // C:\ProgramData (14 characters) placed at D:\ProgramData, C:\programdata\x\log keeps \x\log
    // and becomes D:\ProgramData\x\log. If the holder cannot be opened, the path stays as named.
    return placed.empty() ? comparable : placed + comparable.substr(holder.size());
}

} // namespace detail

std::wstring collected_folder_path(const std::wstring& folder) {
    return detail::collected_folder_path(folder, system_folders());
}

} // namespace zel::support_fwk
