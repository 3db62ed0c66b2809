// support_ini_unicode.h: writing a key of "Support.ini" in a form that holds any text, the file
// whole at every instant.
//
// The system's private-profile functions write a new file in the ANSI code page, where an
// address in Hebrew or Chinese turns into question marks. A file that begins with the UTF-16LE
// mark is read and written in Unicode, so a missing file is made as just that mark with the key,
// and a file without a mark (ANSI, as those functions wrote it) is converted, every line kept, in
// the same write as the key. A file with a UTF-8 or UTF-16 mark is lossless already and keeps its
// encoding. The key is set as those functions set it (files::set_profile_key) in the new file's
// bytes, built in memory, and the whole new file takes the old one's place in one step
// (files::rewrite_file_whole): a process ended at any instant leaves the old file or the new one,
// never an empty, cut or bare-mark file, and a full disk leaves the old file untouched.
//
// A real file holds a few hundred bytes. One without a mark beyond the limit below is damaged
// (a conversion would hold it three times over, and fail for want of memory in this 32-bit
// process): it is left as it is, which support.log says once, and no key is written to it. So is
// a file whose settings were lost (support_ini_damage: no bytes, or only null bytes behind a
// byte-order mark or not) and what is no file at all: written anew it would give every later run
// the defaults (sending on) in place of the user's lost settings.
//
// Callers hold the file's turn (support_ini.h) around the call.
#pragma once
#include <cstdint>
#include <string>

#include <windows.h>

namespace zel::app {

inline constexpr uint32_t support_ini_conversion_limit = 4u << 20;

// 0 when the key was written; else the Win32 code of the failure, the file as it was
// (ERROR_FILE_TOO_LARGE and ERROR_FILE_CORRUPT for the damaged files above, ERROR_BAD_FILE_TYPE
// for no file, the codes of files::rewrite_file_whole).
DWORD write_support_ini_key(const std::wstring& path, const wchar_t* key, const std::wstring& value);

} // namespace zel::app
