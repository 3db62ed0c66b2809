// directory_listing.cpp: listings with sizes, versions and platforms (see directory_listing.h).
#include "framework/core/files/directory_listing.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/files/path_text.h"
#include "framework/core/system/image_platform.h"

namespace zel::files {

namespace {

// Stores read()'s result in field; a framework error leaves the field as it was.
template <class Field, class Read>
void read_into(Field& field, Read read) {
    try {
        // The assignment runs only after read() has returned, so a throw leaves the field's
        // initial value. Just exceptions::error is caught: anything else, a std::bad_alloc for
        // example, ends the whole walk.
        field = read();
    } catch (const exceptions::error&) {
        // this field stays unknown; the others are still read
    }
}

// An empty folder text (or a lone separator) names no folder to list.
bool names_no_folder(const foreign_folder& folder) {
    // The search also finds nothing in an empty text, so "" and "\" both count as no folder, while
    // "C:\" stops at its first letter.
    return folder.path().find_first_not_of(L"\\") == std::wstring::npos;
}

void throw_unless_listable(const foreign_folder& folder, const std::wstring& mask) {
    if (!folder.listable()) {
        throw exceptions::error(static_cast<int32_t>(folder.error()), L"Unable to enumerate directory '%ls'!",
                                path_combine(folder.path(), mask).c_str());
    }
}

} // namespace

namespace detail {

bool has_image_extension(const std::wstring& path) {
    // Without this test, size() - 4 would wrap for a shorter text such as "a.c", and substr would
    // throw std::out_of_range.
    if (path.size() < 4) {
        return false;
    }
    const std::wstring extension = path.substr(path.size() - 4);
    return extension == L".dll" || extension == L".exe" || extension == L".sys";
}

} // namespace detail

void for_each_directory_entry(const foreign_folder& folder, const std::wstring& mask, bool recursive,
                              bool skip_directories, const directory_entry_sink& sink) {
    // Tested before the listable check, so that an empty folder text gives an empty walk and not
    // an exception.
    if (names_no_folder(folder)) {
        return;
    }
    throw_unless_listable(folder, mask);
    walk_foreign_folder(folder, mask, recursive, skip_directories, [&](const foreign_entry& found) {
        directory_entry entry;
        entry.path = found.path;
        entry.attributes = found.attributes;
        if (found.is_directory()) {
            // A fresh entry's size is UINT64_MAX, the mark for unknown, so a directory needs its 0
            // set here.
            entry.size = 0;
            sink(std::move(entry), INVALID_HANDLE_VALUE);
            return;
        }
        const foreign_file_facts facts = foreign_file_facts_of(found.path, folder);
        // Only a refusal drops the entry. After any other error the file is still handed on, its
        // size left at UINT64_MAX.
        if (is_refusal(facts.error)) {
            return; // the door has said why
        }
        if (facts.error == ERROR_SUCCESS) {
            entry.size = facts.size;
        }
        if (facts.file && detail::has_image_extension(entry.path)) {
            // Version and platform are each read in their own call, so a file without a readable
            // version can still show its platform.
            read_into(entry.version, [&] { return get_version(facts.file.get(), entry.path); });
            read_into(entry.platform, [&] { return environment::get_image_platform(facts.file.get(), entry.path); });
        }
        sink(std::move(entry), facts.file ? facts.file.get() : INVALID_HANDLE_VALUE);
    });
}

std::vector<directory_entry> list_directory_entries(const std::wstring& mask, bool recursive, bool skip_directories,
                                                    const foreign_folder& folder) {
    std::vector<directory_entry> entries;
    for_each_directory_entry(folder, mask, recursive, skip_directories,
                             [&](directory_entry&& entry, HANDLE) { entries.push_back(std::move(entry)); });
    return entries;
}

uint64_t get_directory_size(const foreign_folder& folder, const std::wstring& mask, bool recursive) {
    throw_unless_listable(folder, mask);
    uint64_t total = 0;
    walk_foreign_folder(folder, mask, recursive, true, [&](const foreign_entry& found) {
        const foreign_file_facts facts = foreign_file_facts_of(found.path, folder);
        // A file whose facts could not be read adds 0, so the total can be lower than what the
        // folder really holds.
        total += facts.error == ERROR_SUCCESS ? facts.size : 0;
    });
    return total;
}

} // namespace zel::files
