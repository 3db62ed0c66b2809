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
// process): it is left as it is, which support.log says once, and no key is written to it. Nor is
// what is no file at all. A file that may have lost lines (support_ini_doubt) takes every key: it
// is written whole (its lines holding null characters go, its last line gets its line end) and
// states each choice as the tool took it, its private value for one it did not state, so that it
// says what the tool does; support.log says so.
//
// Callers hold the file's turn (support_ini.h) around the call.
#pragma once
#include "app/main/support_ini_reading.h"

#include <cstdint>
#include <string>
#include <vector>

#include <windows.h>

namespace zel::app {

inline constexpr uint32_t support_ini_conversion_limit = 4u << 20;

// What a write to a file that may have lost lines stated beside its key.
struct restated_choices {
    support_ini_doubt doubt = support_ini_doubt::none;  // none: the file had no doubt, and states nothing new
    std::vector<std::wstring> taken_off;  // choices it did not state, now stated with their private value
};

// 0 when the key was written; else the Win32 code of the failure, the file as it was
// (ERROR_FILE_TOO_LARGE for the damaged file above, ERROR_BAD_FILE_TYPE for no file, the codes of
// files::rewrite_file_whole). The choices it stated beside the key go to `restated`, when given.
DWORD write_support_ini_key(const std::wstring& path, const wchar_t* key, const std::wstring& value,
                            restated_choices* restated = nullptr);

} // namespace zel::app
