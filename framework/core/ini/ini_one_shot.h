// ini_one_shot.h: reading or changing one value of an INI file in a single call.
//
// The writers open the file once (no retry on sharing violations; callers retry themselves),
// hold an exclusive lock from reading the file to rewriting it, so concurrent writers of
// different keys never lose each other's changes, and rewrite the whole file in the encoding
// it had (a new or BOM-less UTF-8 file gets the UTF-8 mark). They refuse names and values that
// would read back as other data (ERROR_INVALID_PARAMETER, 87) before touching the file, and a
// file they could not keep whole (an ANSI file, text with null bytes and no mark, a line the tree
// has no place for: see ini_file.h) is left as it is with ERROR_INVALID_DATA (13). They write
// only the path's own file (ini_file_access.h, open_own_file): a link there, or a file with a
// second name, is left as it is with ERROR_CANT_ACCESS_FILE (1920). The readers never fail: they
// leave the code in the last error and return 0 or the default; they read as written, or, for
// another program's file, as the system's profile functions read it (ini_section.h, reading).
//
//   zel::ini::write_string(path, L"Common", L"Email", L"a@b.c");
//   std::wstring email = zel::ini::read_string(path, L"Common", L"Email", L"");
//   if (GetLastError() == ERROR_PATH_NOT_FOUND) { /* no such key */ }
#pragma once
#include "framework/core/files/file_info.h"
#include "framework/core/ini/ini_file.h"

#include <cstdint>
#include <string>

namespace zel::ini {

// The framework's own files, read as written: 0 when the file, section or key is missing or the
// value is no number (see the last error). Another program's file is read only through the door
// (ini_foreign.h).
std::int32_t read_int(const std::wstring& path, const std::wstring& section_path, const std::wstring& key);
std::wstring read_string(const std::wstring& path, const std::wstring& section_path, const std::wstring& key,
                         const std::wstring& default_value);

// On success the updated tree is moved into `result` and the file's stamp as this write left it
// into `stamp`, when given. The stamp is taken before the lock is released, so a writer that
// comes next cannot pass its own change off as this one.
bool write_int64(const std::wstring& path, const std::wstring& section_path, const std::wstring& key,
                 std::int64_t value, ini_file* result = nullptr, files::file_stamp* stamp = nullptr);
bool write_string(const std::wstring& path, const std::wstring& section_path, const std::wstring& key,
                  const std::wstring& value, ini_file* result = nullptr, files::file_stamp* stamp = nullptr);
// Stores the value only while the key is missing or empty as the profile functions read it
// (blanks or a pair of quotes alone are empty), decided under the writer's lock, so a value
// another writer stored meanwhile is never replaced (the file is then left untouched). On
// success `held` receives what the key holds afterwards as they read it: the new value or the
// one found.
bool write_string_if_empty(const std::wstring& path, const std::wstring& section_path, const std::wstring& key,
                           const std::wstring& value, std::wstring& held);
// Removes the key if present; the section is created when missing. As with every writer here, a
// file whose bytes would not change is left as it stands.
bool delete_key(const std::wstring& path, const std::wstring& section_path, const std::wstring& key,
                ini_file* result = nullptr, files::file_stamp* stamp = nullptr);

// Removes the section (a dotted path) with its values and nested sections, if present; the file
// is written when that changes it.
bool delete_section(const std::wstring& path, const std::wstring& section_path, ini_file* result = nullptr,
                    files::file_stamp* stamp = nullptr);

} // namespace zel::ini
