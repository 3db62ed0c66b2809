// ini_foreign.h: reading another program's INI file (the product's settings, the installer's
// record), only through the door into such files (foreign_file.h) and as the system's profile
// functions read it (ini_section.h, reading::as_profile_functions): names in any letter case,
// blanks trimmed. The caller names the folder the file's path is given by; a file that is a link,
// or that lies outside that folder by its final path, is not read (one line in the tool's log)
// and reads as missing, with the door's code in the last error.
//
//   zel::ini::ini_file setup;
//   if (zel::ini::read_foreign_ini(setup_folder + L"\\setup.ini", setup_folder, setup)) { ... }
//   std::wstring dir = zel::ini::read_foreign_string(ini_path, data_folder, L"velmora-av", L"product-dir", L"");
#pragma once
#include "framework/core/ini/ini_file.h"

#include <cstdint>
#include <string>

namespace zel::ini {

// Fills the tree from the file. False with the Win32 code in the last error (2 for a missing
// file; 32 when another program holds it without sharing, after the INI module's retries); the
// tree is then unchanged.
bool read_foreign_ini(const std::wstring& path, const std::wstring& folder, ini_file& tree);

// One value; the default (0 for a number) when the file, section or key is missing or the value
// is no number, with the code in the last error.
std::wstring read_foreign_string(const std::wstring& path, const std::wstring& folder, const std::wstring& section_path,
                                 const std::wstring& key, const std::wstring& default_value);
std::int32_t read_foreign_int(const std::wstring& path, const std::wstring& folder, const std::wstring& section_path,
                              const std::wstring& key, std::int32_t default_value);

// Stores the value under the key of another program's file through the door's write (every
// folder level checked, the file replaced whole: foreign_file.h), only while the key is missing
// or empty as the profile functions read it; a value found is kept, the file untouched. On
// success `held` receives what the key holds afterwards. False with the Win32 code in the last
// error: the door's refusal, 87 for a name or value that would read back as other data, 13 for
// a file the tree cannot write back whole (ini_file.h).
bool write_foreign_string_if_empty(const std::wstring& path, const std::wstring& folder,
                                   const std::wstring& section_path, const std::wstring& key, const std::wstring& value,
                                   std::wstring& held);

} // namespace zel::ini
