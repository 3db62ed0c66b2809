// directory_walk.h: walking a folder's entries with a callback, and plain listings.
//
// The walker reports every entry matching the mask ("." and ".." excluded) to the callback,
// a directory before its contents. With the recursive flag it enters sub-folders whose names
// match the mask; it reports directory reparse points (junctions, symbolic links) but never
// enters them, so a link cycle cannot trap it. A sub-folder that cannot be read is skipped with
// one log line; only a root that cannot be read is an error.
//
// These walks are for the tool's own folders and the door's: another program's folder is listed
// only through the door (foreign_folder.h), which judges the folder and each sub-folder it enters
// by where it lies, and reads each file's size, version and digest from the file itself.
//
//   zel::files::enumerate_directory(L"C:\\logs", L"*.log",
//       [&](const std::wstring& folder, const WIN32_FIND_DATAW& entry) { ... }, true, false);
//   std::vector<std::wstring> dumps = zel::files::list_directory(L"C:\\dumps", L"*.dmp", false, true);
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "framework/core/handles/handle.h"

#include <windows.h>

namespace zel::files {

// Receives the folder being walked (without a trailing separator unless the caller's root had
// one) and the entry's find data.
using directory_callback = std::function<void(const std::wstring& folder, const WIN32_FIND_DATAW& entry)>;

// A root without matches is an empty walk. A root that cannot be read throws
// zel::exceptions::error "Unable to enumerate directory '<folder>\<mask>'!" with the code (3 for
// a missing folder). Exceptions of the callback pass unchanged.
void enumerate_directory(const std::wstring& folder, const std::wstring& mask, const directory_callback& callback,
                         bool recursive, bool skip_directories);

// Called with each folder a walk leaves out because it cannot be read (denied to the tool, say),
// and the reason's code.
using folder_left_out = std::function<void(const std::wstring& folder, DWORD code)>;

// The full paths of the walk's entries, in walk order. Never throws a walk error: a root that
// cannot be read gives what was collected (nothing). Each folder left out, a root that exists
// but cannot be read included, is named to left_out; a missing root is no such folder.
std::vector<std::wstring> list_directory(const std::wstring& folder, const std::wstring& mask, bool recursive,
                                         bool skip_directories, const folder_left_out& left_out = {});

namespace detail {

// FindFirstFileW: the handle, or INVALID_HANDLE_VALUE with the last error set.
using find_first_function = std::function<HANDLE(const std::wstring& pattern, WIN32_FIND_DATAW& entry)>;

// Asked before a recursive walk enters a sub-folder, a reparse point among them: the sub-folder
// held while it is walked, or none to leave it out (the gate says why). Without a gate a reparse
// point is never entered and every other sub-folder is.
using folder_gate = std::function<win::unique_handle(const std::wstring& sub_folder)>;

void enumerate_directory(const std::wstring& folder, const std::wstring& mask, const directory_callback& callback,
                         bool recursive, bool skip_directories, const find_first_function& find_first,
                         const folder_left_out& left_out = {}, const folder_gate& gate = {});

// FindFirstFileW itself.
HANDLE system_find_first(const std::wstring& pattern, WIN32_FIND_DATAW& entry);

} // namespace detail

} // namespace zel::files
