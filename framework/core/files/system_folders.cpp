// system_folders.cpp: folders as another program's path names them (see system_folders.h).
#include "framework/core/files/system_folders.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/files/handle_paths.h"
#include "framework/core/files/program_folders.h"
#include "framework/core/files/shell_folders.h"
#include "framework/core/handles/handle.h"
#include "framework/core/text/nocase.h"

#include <functional>

#include <windows.h>
#include <shlobj.h>

namespace zel::files {

namespace {

// Where the system puts the folder; empty when that cannot be had.
std::wstring final_path_of_folder(const std::wstring& folder) {
    const win::unique_handle opened(CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return opened ? final_path_of(opened.get()) : std::wstring();
}

} // namespace

std::vector<std::wstring> movable_system_folders() {
    const std::function<std::wstring()> lookups[] = {
        [] { return get_shell_folder_path(CSIDL_WINDOWS); },
        [] { return get_shell_folder_path(CSIDL_COMMON_APPDATA); },
        [] { return get_program_files_directory(environment::platform::x86); },
        [] { return get_program_files_directory(environment::platform::x64); },
    };
    std::vector<std::wstring> folders;
    for (const auto& lookup : lookups) {
        try {
            folders.push_back(lookup());
        } catch (const exceptions::error&) {
            // A folder the system cannot name is none of its own to trust.
        }
    }
    return folders;
}

named_folder name_folder(const std::wstring& folder, const std::vector<std::wstring>& system_folders) {
    named_folder named{comparable_folder_path(folder), {}};
    for (const std::wstring& system_folder : system_folders) {
        const std::wstring candidate = comparable_folder_path(system_folder);
        const bool holds = !candidate.empty() && (nocase::compare(named.comparable, candidate) == 0 ||
                                                  lies_within(named.comparable, candidate));
        if (holds && candidate.size() > named.system_folder.size()) {
            named.system_folder = candidate;
        }
    }
    return named;
}

std::wstring placed_folder_path(const std::wstring& folder, const std::vector<std::wstring>& system_folders) {
    const named_folder named = name_folder(folder, system_folders);
    if (named.system_folder.empty()) {
        return named.comparable;
    }
    const std::wstring placed = final_path_of_folder(named.system_folder);
    return placed.empty() ? named.comparable : placed + named.comparable.substr(named.system_folder.size());
}

std::wstring placed_folder_path(const std::wstring& folder) {
    return placed_folder_path(folder, movable_system_folders());
}

} // namespace zel::files
