// file_info.h: the order of files by their last write, the stamp that tells whether a file was
// written since it was last seen, and the identity that tells whether two paths name one file.
//
// Another program's file is sized and timed only through the door (foreign_folder.h), from the
// file as the door opened it; nothing here reads a file's size or time by a path that a link may
// lead elsewhere.
//
//   zel::files::detail::sort_newest_first(timed_paths);   // (write time, path) pairs
//   if (zel::files::stamp_of(path) != seen) { ... }   // written since
//   if (zel::files::identity_of(a) == zel::files::identity_of(b)) { ... }   // one file
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <windows.h>

namespace zel::files {

// Which file a path names: its volume and its index on that volume, the same for every path that
// reaches the file (in other letter case, through a link).
struct file_identity {
    uint32_t volume = 0;
    uint64_t index = 0;
    bool operator==(const file_identity&) const = default;
};

// Which file a path names and its size and last-write time. Two writes within one tick of the
// file system's clock can leave the same size and time, so a matching stamp is a strong hint, not
// a proof; a file put in the path's place (a whole-file write, a copy renamed onto it that keeps
// both) is another file.
struct file_stamp {
    uint64_t size = 0;
    uint64_t write_time = 0;
    file_identity identity;
    bool operator==(const file_stamp&) const = default;
};

// Nothing when the file's attributes cannot be read (a missing file among them).
std::optional<file_stamp> stamp_of(const std::wstring& path);
std::optional<file_stamp> stamp_of(HANDLE file);

// Nothing when the file cannot be opened (a missing file among them); a file that another
// program holds without sharing still tells.
std::optional<file_identity> identity_of(const std::wstring& path);
std::optional<file_identity> identity_of(HANDLE file);

namespace detail {

// (write time, path) pairs sorted newest first: each time read once before the sort, so files
// that change meanwhile cannot upset the order. Equal times keep no defined order.
void sort_newest_first(std::vector<std::pair<uint64_t, std::wstring>>& timed_paths);

} // namespace detail

} // namespace zel::files
