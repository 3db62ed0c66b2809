// directory_listing.cpp: listings with sizes, versions and platforms (see directory_listing.h).
#include "framework/core/files/directory_listing.h"

#include "framework/core/files/directory_walk.h"
#include "framework/core/exceptions/exceptions.h"
#include "framework/core/files/file_info.h"
#include "framework/core/system/image_platform.h"
#include "framework/core/files/path_text.h"

namespace zel::files {

namespace {

// Stores read()'s result in field; a framework error leaves the field as it was.
template <class Field, class Read>
void read_into(Field& field, Read read) {
    try {
        field = read();
    } catch (const exceptions::error&) {
        // this field stays unknown; the others are still read
    }
}

directory_entry make_entry(const std::wstring& folder, const WIN32_FIND_DATAW& found) {
    directory_entry entry;
    entry.path = path_combine(folder, found.cFileName);
    entry.attributes = found.dwFileAttributes;
    read_into(entry.size, [&] { return get_file_size(entry.path); });
    if (detail::has_image_extension(entry.path)) {
        read_into(entry.version, [&] { return get_version(entry.path); });
        read_into(entry.platform, [&] { return environment::get_image_platform(entry.path); });
    }
    return entry;
}

} // namespace

namespace detail {

bool has_image_extension(const std::wstring& path) {
    if (path.size() < 4) {
        return false;
    }
    const std::wstring extension = path.substr(path.size() - 4);
    return extension == L".dll" || extension == L".exe" || extension == L".sys";
}

} // namespace detail

std::vector<directory_entry> list_directory_entries(const std::wstring& mask, bool recursive, bool skip_directories,
                                                    const std::wstring& folder) {
    std::vector<directory_entry> entries;
    const std::wstring root = !folder.empty() && folder.back() == L'\\' ? folder.substr(0, folder.size() - 1) : folder;
    if (root.empty()) {
        return entries;
    }
    enumerate_directory(
        root, mask,
        [&](const std::wstring& walked, const WIN32_FIND_DATAW& found) { entries.push_back(make_entry(walked, found)); },
        recursive, skip_directories);
    return entries;
}

} // namespace zel::files
