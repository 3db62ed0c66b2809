// directory_listing.h: a listing of another program's folder with each entry's size, attributes,
// version and platform, for the program-file reports.
//
// The folder is listed through the door (foreign_folder.h): a folder that leads elsewhere gives
// nothing, and each file's size, version and platform are read from the file as the door opened
// it; a file the door refuses (a link, a file that lies elsewhere) is left out, with the door's
// line. Version and platform are read only for names ending in exactly ".dll", ".exe" or ".sys"
// (lower case). Each of size, version and platform is read on its own: one that fails keeps its
// initial value (size all ones, version 0.0.0.0, platform 0) and the others are still read. A
// directory's size is 0.
//
//   const zel::files::foreign_folder program = zel::files::open_foreign_folder(folder, zel::files::foreign_use::list);
//   for (const auto& entry : zel::files::list_directory_entries(L"*", true, false, program))
//       report(entry.path, entry.size, entry.version, entry.platform);
#pragma once
#include "framework/core/files/file_version.h"
#include "framework/core/files/foreign_folder.h"
#include "framework/core/system/os_platform.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <windows.h>

namespace zel::files {

struct directory_entry {
    std::wstring path;
    uint64_t size = UINT64_MAX;
    uint32_t attributes = 0;
    file_version version;
    environment::platform platform = environment::platform{0};
};

// Takes each entry of a walk, with the file as the door opened it for reading (none for a
// directory, or for a file another program holds without sharing its reading), to read more
// from it (a digest) before the handle is closed.
using directory_entry_sink = std::function<void(directory_entry&& entry, HANDLE file)>;

// The walk's entries (see foreign_folder.h) in walk order, each handed to the sink; an empty
// folder text (or a lone separator) gives none. A folder that is not listable throws
// zel::exceptions::error "Unable to enumerate directory '<folder>\<mask>'!" with its error (a
// refusal's code for one the door refused, which it has said); so does a root that cannot be
// read.
void for_each_directory_entry(const foreign_folder& folder, const std::wstring& mask, bool recursive,
                              bool skip_directories, const directory_entry_sink& sink);

// The same entries, collected.
std::vector<directory_entry> list_directory_entries(const std::wstring& mask, bool recursive, bool skip_directories,
                                                    const foreign_folder& folder);

// The sum of the sizes of every file of the walk, each read from the file itself (one the door
// refuses counts nothing). Throws as for_each_directory_entry.
uint64_t get_directory_size(const foreign_folder& folder, const std::wstring& mask, bool recursive);

namespace detail {

// Whether the name ends in exactly ".dll", ".exe" or ".sys".
bool has_image_extension(const std::wstring& path);

} // namespace detail

} // namespace zel::files
