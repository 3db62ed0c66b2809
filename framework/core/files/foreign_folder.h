// foreign_folder.h: listing another program's folder through the door (foreign_file.h).
//
// A listing, a digest, a size walk or a version read of another program's files starts here, and
// cannot start anywhere else: every listing of such files takes a foreign_folder, which only
// open_foreign_folder makes. The folder is judged whole before anything in it is listed: opened
// (in its plain form, plain_path), its final path must be where the product's path names it (a
// system folder where the system puts it, system_folders.h). A folder that leads elsewhere (it,
// or a folder above it, is a link) is not listed at all, and the door says so in one line naming
// only the folder as the product's path names it; nothing of what lies there, not even a name, is
// read. The folder is held while it is listed, sharing no deletion, so that it cannot be renamed
// or replaced meanwhile; each sub-folder a walk enters is judged and held the same way (a link
// among them is left out with its line), and each file whose size, times, version, platform or
// bytes are read is opened through the door within the folder (foreign_file_facts_of): a file that
// is a link, lies elsewhere or has a name elsewhere is not read, and the door says so.
//
//   const zel::files::foreign_folder logs = zel::files::open_foreign_folder(log_folder, zel::files::foreign_use::list);
//   if (!logs.listable()) return logs.error(); // refused (and said), missing or unreadable
//   zel::files::walk_foreign_folder(logs, L"*", true, true, [&](const zel::files::foreign_entry& entry) {
//       const zel::files::foreign_file_facts facts = zel::files::foreign_file_facts_of(entry.path, logs);
//       if (facts.error == 0) report(entry.path, facts.size);
//   });
#pragma once
#include "framework/core/files/directory_walk.h"
#include "framework/core/files/foreign_file.h"
#include "framework/core/handles/handle.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <windows.h>

namespace zel::files {

class foreign_folder {
public:
    foreign_folder() = default;
    foreign_folder(foreign_folder&&) noexcept = default;
    foreign_folder& operator=(foreign_folder&&) noexcept = default;

    // Judged and held: its entries may be listed.
    bool listable() const noexcept { return error_ == ERROR_SUCCESS; }
    // ERROR_SUCCESS, a refusal's code (is_refusal; the door has said why), or why the folder could
    // not be opened (2 or 3 for a missing one, ERROR_DIRECTORY for a file in its place).
    DWORD error() const noexcept { return error_; }
    // The folder as the product's path names it, in its plain form.
    const std::wstring& path() const noexcept { return path_; }
    // Where the door counts it (its comparable form, a system folder where the system puts it).
    const std::wstring& within() const noexcept { return within_; }
    foreign_use use() const noexcept { return use_; }

private:
    friend foreign_folder open_foreign_folder(const std::wstring& folder, foreign_use use);

    std::wstring path_;
    std::wstring within_;
    foreign_use use_ = foreign_use::list;
    DWORD error_ = ERROR_INVALID_PARAMETER;
    win::unique_handle held_;
};

// Opens and judges the folder; use gives the words of a refusal's line.
foreign_folder open_foreign_folder(const std::wstring& folder, foreign_use use);

// An entry a walk found: its path as the product's path names it, and its attributes from the
// listing. Nothing of its content, size or times: those come from the file itself.
struct foreign_entry {
    std::wstring path;
    DWORD attributes = 0;
    bool is_directory() const noexcept { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
};
using foreign_entry_callback = std::function<void(const foreign_entry& entry)>;

// Walks a listable folder as the walker of directory_walk.h does (the mask, the recursion into
// sub-folders whose names match it, directories before their contents), entering each sub-folder
// only once it is judged and held. A sub-folder that cannot be read is skipped with its line and
// named to left_out. A folder that is not listable gives nothing. Throws zel::exceptions::error
// "Unable to enumerate directory '<folder>\<mask>'!" when the root cannot be read after all.
void walk_foreign_folder(const foreign_folder& folder, const std::wstring& mask, bool recursive, bool skip_directories,
                         const foreign_entry_callback& found, const folder_left_out& left_out = {});

// The paths of the files of the walk (no directories), in walk order; never throws: a root that
// cannot be read gives nothing and is named to left_out.
std::vector<std::wstring> list_foreign_files(const foreign_folder& folder, const std::wstring& mask, bool recursive,
                                             const folder_left_out& left_out = {});

// One file of the folder as the door lets it be had: opened through the door within the folder,
// and its size and times read from the file itself.
struct foreign_file_facts {
    // ERROR_SUCCESS, a refusal's code (is_refusal; said by the door), or why the file could not be
    // opened at all.
    DWORD error = ERROR_SUCCESS;
    // Open for reading; none when another program holds the file without sharing its reading
    // (its size and times, judged the same way, still stand).
    win::unique_handle file;
    uint64_t size = 0;
    uint64_t created = 0; // FILETIME counts
    uint64_t written = 0;
};
foreign_file_facts foreign_file_facts_of(const std::wstring& path, const foreign_folder& folder);

} // namespace zel::files
