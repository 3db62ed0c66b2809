// file_head.h: the first bytes of a file, as far as a limit, and whether the file goes on.
//
// Files of other programs (a settings file, an INI file of the product) hold a few hundred bytes;
// one far larger is damaged, and reading it whole would take its size in memory of this 32-bit
// process. The buffer starts at the file's size and grows only when the file turns out larger.
// Whether the file read is the path's own (is_file_itself, handle_paths.h) comes with it, for a
// caller that is to write it. A path that is no file on a disk (a pipe, a device, which a link
// may name) is not read at all: a pipe's read waits for a writer that may never write.
//
//   const zel::files::file_head head = zel::files::read_file_head(path, 4u << 20);
//   if (head.error == 0 && head.whole) { parse(head.bytes); }
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include <windows.h>

namespace zel::files {

struct file_head {
    // 0, or the Win32 code of the failure: 2 when the file does not exist, ERROR_BAD_FILE_TYPE
    // when the path is no file on a disk.
    DWORD error = 0;
    std::string bytes;   // at most the limit; empty after a failure
    bool whole = true;   // false: the file goes on beyond these bytes
    bool linked = false; // the path is a link to another file, or the file has other names too
};

// Opened for reading, shared for reading and writing with the programs that use the file.
file_head read_file_head(const std::wstring& path, std::size_t limit);

// The same from a file its caller opened for reading, from its position (linked is not judged
// here).
file_head read_open_file_head(HANDLE file, std::size_t limit);

// Reads exactly count bytes at the offset of a file its caller opened for reading (synchronous
// reads only). False with the last error when that failed; ERROR_HANDLE_EOF when the file ends
// before them.
bool read_exactly_at(HANDLE file, uint64_t offset, void* bytes, DWORD count) noexcept;

} // namespace zel::files
