// handle_paths.h: the paths of open handles and of the running executable.
//
//   std::wstring exe = zel::files::get_module_path();                 // C:\Program Files\x\x.exe
//   std::wstring final = zel::files::get_path_by_handle(file.get());  // \\?\C:\...\file.txt
//   std::wstring full = zel::files::absolute_path(L"C:\\a\\b/../c");    // C:\a\c
//   if (!zel::files::handle_names_path(file.get(), path)) ... // a link led elsewhere
//   if (!zel::files::is_file_itself(file.get(), path)) ...   // nor is the file a hard link
//   const std::wstring folder = zel::files::comparable_folder_path(L"C:\\PROGRA~3\\x\\log\\");
//   if (!zel::files::lies_within(zel::files::final_path_of(file.get()), folder)) ... // a link on the way
#pragma once
#include <string>
#include <string_view>

#include <windows.h>

namespace zel::files {

// The drive-letter path of the running executable, from the name of its mapped image. Throws
// zel::exceptions::error "Unable to retrieve the path of the module!" with the last error, or
// the NT path conversion's error (nt_paths.h).
std::wstring get_module_path();

// The final path of an open file or directory in its normalized drive-letter form
// ("\\?\C:\..."). Throws zel::exceptions::error "Unable to get file path!" with the last error.
std::wstring get_path_by_handle(HANDLE handle);

// The full path the system reaches for the text: relative to the current folder, '/' read as
// '\', "." and ".." parts resolved (as every file call resolves them), without trailing
// separators; empty when the system cannot form one.
std::wstring absolute_path(const std::wstring& path);

// Whether an open file or folder is the entry the path names itself, not another one that a
// link there leads to: the system's name of the open entry is its name of the path's folder
// followed by the path's last part (letter case aside), however long. Wine opens a Unix link to
// a file as its target, with nothing in the handle or the attributes to tell, so this is how a
// link is told from a file there; Windows opens a link as itself when asked
// (FILE_FLAG_OPEN_REPARSE_POINT). False also when either name cannot be had, and for a last
// part given in another form than the entry's (a short 8.3 name for a long one).
bool handle_names_path(HANDLE opened, const std::wstring& path) noexcept;

// The final path of an open file or folder (every link on its way resolved) in drive-letter or
// UNC form without the "\\?\" prefix (C:\..., \\server\share\...), however long; empty when it
// cannot be had.
std::wstring final_path_of(HANDLE opened) noexcept;

// A folder's path in the form final paths take, to compare them with: absolute, in long names
// (a short 8.3 name expanded), without trailing separators (a drive's root as "C:"). Links on
// its way are kept as written, never resolved: the folder is the one its path names. Where the
// long form cannot be had (a part is missing) the absolute path stands.
std::wstring comparable_folder_path(const std::wstring& folder);

// Whether a path lies below a folder, both in the form above (a "\\?\" prefix aside), letter
// case aside. The folder itself is not below itself.
bool lies_within(std::wstring_view path, std::wstring_view folder) noexcept;

// How many names (hard links) the open file has; 0 when that cannot be read.
DWORD link_count(HANDLE opened) noexcept;

// Whether an open file is the path's own and only entry: the entry its path names (not another
// file a symbolic link there leads to) and that file's only name (not a hard link to a file
// elsewhere, which any user can make on Windows to a file they can open).
bool is_file_itself(HANDLE opened, const std::wstring& path) noexcept;

} // namespace zel::files
