// directories.h: creating a folder with its parents, and removing one empty folder, a whole
// tree, a link to a folder or one file as itself.
//
// None throws; each answers whether the path is (or is no longer) a directory afterwards. A
// removal never follows a link, to a folder (junction, symbolic link, mount point) or to a file:
// what it points to may belong to anyone.
//
//   if (!zel::files::create_directories(L"C:\\a\\b\\c")) return GetLastError();
//   zel::files::remove_directory(L"C:\\a\\b\\c");
//   zel::files::remove_directory_tree(L"C:\\a");
//   zel::files::delete_file_itself(L"C:\\a.log");
#pragma once
#include <functional>
#include <string>

#include <windows.h>

namespace zel::files {

// True when the path names a directory.
bool is_directory(const std::wstring& path) noexcept;

// Creates every missing folder along the path (each created with the security attributes, when
// given). True when the path is a directory afterwards, an existing one included; the last error
// then holds the final CreateDirectoryW's code (183 when it existed already).
bool create_directories(const std::wstring& path, SECURITY_ATTRIBUTES* security = nullptr) noexcept;

// Removes one directory, clearing its read-only attribute first; nothing is removed
// recursively. True when the path is no longer a directory afterwards; false for an empty path.
bool remove_directory(const std::wstring& path) noexcept;

// True when the path itself is a link to a folder, as its own attributes show it (a reparse
// point that is a directory).
bool is_directory_link(const std::wstring& path) noexcept;

// Removes a link to a folder as a link; what it points to is never touched. False, with the last
// error set, when the link stays: ERROR_NOT_A_REPARSE_POINT when what opens is no link, a plain
// folder or, under Wine, the target of a Unix link (Wine never opens such a link itself).
bool remove_directory_link(const std::wstring& path) noexcept;

// Marks the entry the handle holds (opened with DELETE) for deletion as its last handle closes.
bool delete_on_close(HANDLE entry) noexcept;

// Deletes one file as itself: a link to a file is deleted as the link, and what it points to
// never. False, with the last error set, when the path stays: ERROR_NOT_A_REPARSE_POINT when what
// opens is another file than the path names (under Wine the target of a Unix link, which no
// Win32 call removes without its target: the link then stays), ERROR_DIRECTORY for a folder, or
// the failing call's code (a file held open by another program). Its read-only attribute is
// cleared first, through the file itself.
bool delete_file_itself(const std::wstring& path) noexcept;

// Called with each link a tree removal leaves because it cannot be removed as a link, and the
// reason (as the last error of remove_directory_link or delete_file_itself).
using link_left = std::function<void(const std::wstring& link, DWORD error)>;

// Removes the folder with everything below it, deepest first. A link, to a folder or to a file,
// where the removal starts or inside, is removed as a link and never entered or followed: each
// folder is checked as it is entered, not as a listing showed it, and held (not shared for
// deletion) while its contents go, so that nothing can move it or put a link in its place
// meanwhile (Windows keeps to the share mode; Wine lets a held folder be moved). What cannot be
// removed (a file held open by another program, a link that cannot be removed as a link, named
// to left_link) stays, with the folders above it. True when the path is no longer a directory
// afterwards; false for an empty path.
bool remove_directory_tree(const std::wstring& path, const link_left& left_link = {}) noexcept;

namespace detail {

// Called with each folder of a tree removal just before it is entered, the start first.
using entering_folder = std::function<void(const std::wstring& folder)>;

bool remove_directory_tree(const std::wstring& path, const entering_folder& entering,
                           const link_left& left_link = {}) noexcept;

} // namespace detail

} // namespace zel::files
