// system_folders.h: a folder as another program's path names it, in the form the final paths of
// its files are compared with.
//
// The folder counts as its path names it: a link in its place or above it (the product's log
// folder, the company folder under ProgramData) leads elsewhere, and what lies there is not the
// folder's own. Only the system's own folders that users cannot change (the Windows folder,
// ProgramData, the Program Files folders) count where the system puts them: an administrator may
// have moved one to another disk and left a link in its place. Such a folder counts both where the
// system puts it now and where it lay before (its usual place on the system drive), when that old
// place leads to the same folder: a product installed before the move still names it there.
//
//   const std::wstring folder = zel::files::placed_folder_path(L"C:\\ProgramData\\Velmora\\log");
//   // "D:\ProgramData\Velmora\log" when C:\ProgramData is a link to D:\ProgramData
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace zel::files {

// A system folder where the system puts it now (as the registry records it), and its usual place,
// where it lay before an administrator moved it.
struct system_folder_place {
    std::wstring now;
    std::wstring before;
};

// The places of the system's own folders that may have been moved: Windows, ProgramData, both
// Program Files. A folder the system cannot name is left out.
std::vector<system_folder_place> system_folder_places();

// The folders that count where the system puts them: each place's folder now, and its old place
// when that is the same folder (a link left to the new one, or the folder never moved).
std::vector<std::wstring> trusted_system_folders(const std::vector<system_folder_place>& places);

// trusted_system_folders of the system's own places.
std::vector<std::wstring> movable_system_folders();

// The folder's comparable form (comparable_folder_path, handle_paths.h) and the system folder it
// is or lies in, if any, in that form too (the innermost; empty when none).
struct named_folder {
    std::wstring comparable;
    std::wstring system_folder;
};
named_folder name_folder(const std::wstring& folder, const std::vector<std::wstring>& system_folders);

// Where the system puts the folder (its final path); empty when that cannot be had.
std::wstring final_path_of_folder(const std::wstring& folder);

// The folder's comparable form, with the system folder it lies in, if any, replaced by that
// folder's final path (final_path_of_folder, or final_path where a caller keeps them).
std::wstring placed_folder_path(const std::wstring& folder);
std::wstring placed_folder_path(const std::wstring& folder, const std::vector<std::wstring>& system_folders);
std::wstring placed_folder_path(const std::wstring& folder, const std::vector<std::wstring>& system_folders,
                                const std::function<std::wstring(const std::wstring&)>& final_path);

} // namespace zel::files
