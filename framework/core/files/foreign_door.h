// foreign_door.h: the parts the door into other programs' files shares between its files
// (foreign_file.h) and its folders (foreign_folder.h): where a folder it is given counts, and how
// it says what it leaves alone. Only the door includes this.
#pragma once
#include "framework/core/files/foreign_file.h"

#include <memory>
#include <string>
#include <vector>

namespace zel::files::door {

// The system folders the door counts where the system puts them (system_folders.h).
std::shared_ptr<const std::vector<std::wstring>> system_folders();

// The folders on a path's way below its root, outermost first ("C:\a\b" -> "C:\a", "C:\a\b").
std::vector<std::wstring> levels_of(const std::wstring& path);

// The folder's comparable form, placed where the system puts the system folder it lies in
// (system_folders.h), as the door's system folders stand.
std::wstring placed(const std::wstring& folder);

// Says in one line that the entry (a file or a folder, named as the product's path names it) is
// left alone, and why; returns the code. Only the product's own path and the reason are said:
// never where a link leads nor what lies there.
DWORD refuse(const wchar_t* kind, foreign_use use, const std::wstring& path, DWORD code,
             const std::wstring& why) noexcept;

// Opens the file through the door, judged within the folder (named as the product's path names
// it, and placed where the door counts it): refused, and said so, when it is a link, lies
// elsewhere or has a name elsewhere. access is GENERIC_READ, or only FILE_READ_ATTRIBUTES for a
// file another program holds without sharing its reading.
foreign_file open_judged(const std::wstring& path, const std::wstring& folder, const std::wstring& within,
                         foreign_use use, DWORD access);

// The end of every reason that names a link.
inline constexpr const wchar_t* leads_anywhere = L", and what it leads to may be anyone's";

// Why an entry whose final path is not where its path names it lies elsewhere: a drive letter
// that stands for a folder (named only when that folder is on the entry's own path), or else the
// link the caller names (link_reason), which leads anywhere.
std::wstring elsewhere_reason(const std::wstring& named, const std::wstring& final_path, const wchar_t* link_reason);

} // namespace zel::files::door
