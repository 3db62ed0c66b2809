// directories.h: creating a folder with its parents, and removing one empty folder or a whole
// tree.
//
// None throws; each answers whether the path is (or is no longer) a directory afterwards.
//
//   if (!zel::files::create_directories(L"C:\\a\\b\\c")) return GetLastError();
//   zel::files::remove_directory(L"C:\\a\\b\\c");
//   zel::files::remove_directory_tree(L"C:\\a");
#pragma once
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

// Removes the folder with everything below it, deepest first; a link to a folder (junction,
// symbolic link) is removed as a link, never entered. What cannot be removed (a file held open
// by another program) stays, with the folders above it. True when the path is no longer a
// directory afterwards; false for an empty path.
bool remove_directory_tree(const std::wstring& path) noexcept;

} // namespace zel::files
