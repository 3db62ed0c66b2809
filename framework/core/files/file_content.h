// file_content.h: writing a whole file in one call.
//
// The file is rewritten in place: it is truncated before the new bytes go in, so a failed
// write leaves a truncated or partly written file and nothing of the previous content.
//
//   zel::files::set_file_content(L"C:\\out\\report.txt", text.data(), text.size());
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include <windows.h>

namespace zel::files {

// Creates the parent folders when needed and replaces the file's content with the bytes.
// Throws zel::exceptions::error "set_file_content '<path>'" when the file cannot be created and
// "set_file_content" when the bytes cannot be written, with the last error.
void set_file_content(const std::wstring& path, const void* bytes, size_t count);

// The same on an open handle with write access, from offset 0; a write that fails throws as
// write_whole_or_throw does.
void overwrite_file_content(HANDLE file, const void* bytes, size_t count);

// Writes every byte at the file's position: false with the last error when that failed. A write
// that stores fewer bytes than asked has failed too: a disk that fills during the write takes a
// part and reports no code of its own (Wine on a tmpfs), so it fails with ERROR_DISK_FULL, as a
// write to a disk already full does.
bool write_whole(HANDLE file, const void* bytes, DWORD count) noexcept;

// The same, throwing zel::exceptions::error "set_file_content" with that code.
void write_whole_or_throw(HANDLE file, const void* bytes, size_t count);

// What write_whole writes with: WriteFile, unless a test has put a disk of its own in its place
// (one that cuts a write short). Null puts WriteFile back. Callable from any thread.
using file_writer = BOOL(WINAPI*)(HANDLE file, LPCVOID bytes, DWORD count, LPDWORD written, LPOVERLAPPED overlapped);
void set_file_writer(file_writer writer) noexcept;

// Extends the file to size by writing zeros after its end (the file pointer is left there), so
// the disk space is really taken and a later rewrite of the range cannot run out of it. A file
// already as large is left alone. Returns false with the last error (29 when none is set), the
// file cut back to its old size.
bool extend_with_zeros(HANDLE file, uint64_t size);

} // namespace zel::files
