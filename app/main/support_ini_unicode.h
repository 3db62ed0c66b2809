// support_ini_unicode.h: keeping "Support.ini" in a form that holds any text.
//
// The system's private-profile functions write a new file in the ANSI code page, where an
// address in Hebrew or Chinese turns into question marks. A file that begins with the UTF-16LE
// mark is read and written in Unicode by the same functions, so a missing file is created as
// just that mark, and a file without a mark (ANSI, as the functions wrote it so far) is
// converted once, every line kept. A file with a UTF-8 or UTF-16 mark is lossless already and
// stays as it is. The conversion goes through a new file under a fresh unique name beside it
// (created new: a file or link already at a name is never opened), which replaces the old one
// only when it was written whole, so a full disk leaves the old file untouched; a new file that
// fails is deleted through its own handle, and nothing else is.
//
// A real file holds a few hundred bytes. One without a mark beyond the limit below is damaged
// (a conversion would hold it three times over, and fail for want of memory in this 32-bit
// process): it is left as it is, which support.log says once, and no key is written to it. So is
// a file whose settings were lost (support_ini_damage: no bytes, a byte-order mark alone, null
// bytes before text, a last line cut short) and what is no file at all: written anew it would
// give every later run the defaults (sending on) in place of the user's lost settings.
//
// Callers hold the file's turn (support_ini.h) around the call.
#pragma once
#include <cstdint>
#include <string>

#include <windows.h>

namespace zel::app {

inline constexpr uint32_t support_ini_conversion_limit = 4u << 20;

// 0 when the file is (now) marked; else the Win32 code of the failure, the file as it was
// (ERROR_FILE_TOO_LARGE and ERROR_FILE_CORRUPT for the damaged files above, ERROR_BAD_FILE_TYPE
// for no file).
DWORD make_support_ini_unicode(const std::wstring& path);

} // namespace zel::app
