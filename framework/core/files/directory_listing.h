// directory_listing.h: a folder listing with each entry's size, attributes, version and
// platform, for the program-file reports.
//
// Version and platform are read only for names ending in exactly ".dll", ".exe" or ".sys"
// (lower case). Each of size, version and platform is read on its own: one that fails keeps
// its initial value (size all ones, version 0.0.0.0, platform 0) and the others are still read.
//
//   for (const auto& entry : zel::files::list_directory_entries(L"*", true, false, program_folder))
//       report(entry.path, entry.size, entry.version, entry.platform);
#pragma once
#include "framework/core/files/file_version.h"
#include "framework/core/system/os_platform.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zel::files {

struct directory_entry {
    std::wstring path;
    uint64_t size = UINT64_MAX;
    uint32_t attributes = 0;
    file_version version;
    environment::platform platform = environment::platform{0};
};

// The walk's entries (see directory_walk.h) in walk order; one trailing '\' of the folder is
// dropped, and an empty folder text gives no entries. A root that cannot be read throws the
// walker's error.
std::vector<directory_entry> list_directory_entries(const std::wstring& mask, bool recursive, bool skip_directories,
                                                    const std::wstring& folder);

namespace detail {

// Whether the name ends in exactly ".dll", ".exe" or ".sys".
bool has_image_extension(const std::wstring& path);

} // namespace detail

} // namespace zel::files
