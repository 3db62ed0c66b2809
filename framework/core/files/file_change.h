// file_change.h: whether an open file held still while it was read from its start.
//
// Another program may change a file while it is read: append to it (a log), or shrink or
// rewrite it (a log truncated in place and written anew). Bytes read across such a change are
// a splice of two files, one that never existed. So a reader takes the file's mark, its size
// and last-write time, as its read begins (mark_of), and has what it read judged after its last
// read (judge_read): the mark unchanged, the read is the whole file; the file only longer, with
// its first bytes still those read (read again and compared by their CRC-32), the read is the
// file as it was, a prefix of it now; anything else (shrunk, rewritten) is a changed read, to
// be read again, at most reads_until_given_up times in all. A file that never holds still is
// kept as last read, and its reader says so. A file renamed away meanwhile is still the file
// the handle has: it is judged, and read, as itself.
//
//   for (int read = 1;; ++read) {
//       const std::optional<zel::files::file_mark> before = zel::files::mark_of(file);
//       ... read up to before->size bytes from the start: `done` bytes with the CRC-32 `crc` ...
//       if (zel::files::judge_read(file, *before, done, crc) != zel::files::read_verdict::changed) break;
//       if (read == zel::files::reads_until_given_up) { /* say so */ break; }
//   }
#pragma once
#include <cstdint>
#include <optional>

#include <windows.h>

namespace zel::files {

// What an open file shows of its content without reading it.
struct file_mark {
    uint64_t size = 0;
    int64_t last_write = 0; // FILETIME units
    bool operator==(const file_mark&) const = default;
};

// The file's mark now; none when its information cannot be read.
std::optional<file_mark> mark_of(HANDLE file) noexcept;

enum class read_verdict {
    whole,   // the file held still: what was read is all of it
    prefix,  // the file only grew (or was written with the same bytes): what was read is its start
    changed, // the file shrank or was rewritten (or could not be judged): read it again
};

// Judges `read` bytes read from the file's start, with their CRC-32 (crc32_ieee_update from 0),
// against the mark taken before the read: reads the file's start again when the mark moved but
// the file did not shrink (the handle's position moves then). A file that ended before its
// marked size was read is changed.
read_verdict judge_read(HANDLE file, const file_mark& before, uint64_t read, uint32_t crc) noexcept;

// Reads of a file that does not hold still, the first one included, before it is kept as read.
inline constexpr int reads_until_given_up = 3;

} // namespace zel::files
