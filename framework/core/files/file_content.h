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

// The same on an open handle with write access, from offset 0. A write that stores fewer bytes
// than asked fails with the last error (29, ERROR_WRITE_FAULT, when none is set).
void overwrite_file_content(HANDLE file, const void* bytes, size_t count);

// Extends the file to size by writing zeros after its end (the file pointer is left there), so
// the disk space is really taken and a later rewrite of the range cannot run out of it. A file
// already as large is left alone. Returns false with the last error (29 when none is set), the
// file cut back to its old size.
bool extend_with_zeros(HANDLE file, uint64_t size);

namespace detail {

// Throws the "set_file_content" error unless the write succeeded and stored every byte.
void require_complete_write(bool written_ok, DWORD written, DWORD count);

} // namespace detail

} // namespace zel::files
