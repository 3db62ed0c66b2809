// log_file_handle.h: opening, creating and rotating log files.
//
// A log file is UTF-8 text that starts with the byte-order mark EF BB BF. A new file is created
// under a temporary name (path + ".tmp." + GUID), given its mark and only then renamed to its
// final name, so a file under the final name is always complete. Rotation moves a full file
// ".log" aside to ".log.old" (through a ".to_rotate." + GUID name); when the old file cannot
// be replaced because another process holds it, that file is renamed to ".to_delete." + GUID
// and deleted at the next restart.
//
// Handles are opened for DELETE, FILE_READ_DATA and FILE_APPEND_DATA (every write appends)
// with full sharing, so other processes may hold the file and rotation by handle still works.
// Every failure throws zel::exceptions::error with the Win32 code.
//
//   zel::win::shared_handle file = zel::log::detail::open_log_file_handle(L"C:\\logs\\x.log");
//   zel::log::detail::rotate_log_file(file.get());   // x.log -> x.log.old
#pragma once
#include "framework/core/handles/handle.h"

#include <string>

namespace zel::log::detail {

// Opens the file or creates it. An existing file without the byte-order mark (or empty) is
// rotated once and a new file created; when it still lacks the mark (the name does not end in
// ".log", so rotation left it in place) the open fails with ERROR_BAD_FORMAT. When another
// process creates the file between our creation and our final rename, its file is opened
// instead (a few attempts, then the last error is thrown).
win::shared_handle open_log_file_handle(const std::wstring& path);

// Creates a new log file with its mark under a temporary name and renames it to path without
// replacing. Returns an empty owner (and leaves no temporary file) when path exists by then.
win::unique_handle create_log_file(const std::wstring& path);

// Moves the open file aside to its path + ".old". Does nothing for names that do not end in
// ".log" (compared ignoring case).
void rotate_log_file(HANDLE file);

// Renames the open file (SetFileInformationByHandle, FileRenameInfo). An invalid handle or an
// empty name throws with code 87; otherwise returns whether the rename succeeded (the Win32
// code is left in the last error).
bool rename_by_handle(HANDLE file, const std::wstring& new_name, bool replace_existing);

// The file's final path as the system reports it ("\\?\C:\..."); throws "Unable to get file
// path!" on failure.
std::wstring final_path_of(HANDLE file);

// True when the file starts with EF BB BF.
bool has_byte_order_mark(HANDLE file);

} // namespace zel::log::detail
