// file_itself.h: reading a file only as the file its path names, never what a link there leads
// to, and copying it from that open file into a file of one's own.
//
// A link to a file may lead anywhere: a program that reads a path in a folder others can write
// must not read through one. A symbolic link or junction shows on Windows as a name-surrogate
// reparse point; under Wine a Unix link to a file opens as its target, with nothing in the handle
// or the attributes to tell, so the open file is also required to be the entry its path names
// (handle_names_path). A hard link is the file itself under a second name, which any user can give
// on Windows to a file they cannot read; where that matters the caller refuses a file with more
// than one name. Other reparse points (compressed system files, deduplicated or cloud files) are
// the file's own data and are read as such.
//
// A file collected from a folder must also lie within that folder by its final path: when the
// folder itself, or one above it, is a link (to a folder anywhere else), what is read through it
// is not the folder's own, whatever depth the link sits at.
//
//
// The copy is judged by what the file was (file_change.h): a file another program shrinks or
// rewrites while it is copied is copied again, a file it only appends to is copied as it was when
// the copy began.
//
//   zel::files::file_itself source = zel::files::open_file_itself(path, {.allowed = zel::files::names::one});
//   if (source.refused != zel::files::refusal::none) ... // a link: left alone
//   const zel::files::copied_file copied = zel::files::copy_open_file(source.file.get(), copy);
//   if (copied.error != ERROR_SUCCESS) return copied.error;
#pragma once
#include "framework/core/handles/handle.h"

#include <string>

#include <windows.h>

namespace zel::files {

enum class refusal {
    none,
    link,        // the path is a link, or opens another file than it names
    outside,     // the file's final path is not within the folder it is read from (a link on the way)
    other_names  // the file has another name too (a hard link), and such a name was not allowed
};

enum class names {
    any,
    one,
    within // a second name only where every name of the file lies within the folder it is read from
};

struct reading_rules {
    names allowed = names::one;
    // The folder the file is read from, as comparable_folder_path (handle_paths.h) gives it; empty
    // when the file is read on its own.
    std::wstring within;
    // GENERIC_READ, or FILE_READ_ATTRIBUTES alone to judge a file whose reading another program
    // does not share (its size and times can still be had).
    DWORD access = GENERIC_READ;
};

struct file_itself {
    win::unique_handle file; // open for reading, shared with every other opener
    refusal refused = refusal::none;
    DWORD error = ERROR_SUCCESS; // why the file could not be opened (not set for a refusal)
    std::wstring final_path;     // where the file lies, when it was refused as outside its folder
    bool several_names = false;  // the file has more than one name (allowed by the rules)
};

// Opens the file for reading as itself. The handle is what the checks looked at, so whatever is
// read through it is that file, even if the name is pointed elsewhere meanwhile. The names of a
// file with several are looked for (names::within) by a walk of the folder that enters no link
// and opens its files until every name is found: the system's own listing of a file's names
// (FindFirstFileNameW) is not there under Wine.
file_itself open_file_itself(const std::wstring& path, const reading_rules& rules);

struct copied_file {
    DWORD error = ERROR_SUCCESS;     // why the copy failed (it is deleted then, as itself)
    bool changed_while_read = false; // the source never held still: the copy holds its last read
};

// Copies what the open file holds into a new file at copy (never an existing file or a link
// there), with the source's last-write time and its read-only, hidden, system and archive
// attributes, as CopyFileW would. The source is read from its start up to its size as each read
// of it begins, and judged after it (judge_read): a read that the file's change spoilt is made
// again, up to reads_until_given_up reads in all.
copied_file copy_open_file(HANDLE source, const std::wstring& copy) noexcept;

// Test seam: called on the copying thread after each chunk a copy reads from its source, with
// the bytes of that read of the source so far (null removes it), to change the file between
// reads as another program might. Callable from any thread.
using copy_read_observer = void (*)(uint64_t read_so_far);
void set_copy_read_observer_for_test(copy_read_observer observer) noexcept;

// What copy_open_file sets on a copy from its source's basic information: the last-write time
// and the kept attributes; the other times 0, which leaves them as the system made them. A
// last-write time of 0 (1601-01-01) would also be left, and the copy would carry the moment it
// was made: it gets the earliest time that can be set instead, 100 ns later.
FILE_BASIC_INFO copy_basic_info(const FILE_BASIC_INFO& source) noexcept;

} // namespace zel::files
