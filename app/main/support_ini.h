// support_ini.h: the tool's own settings file "Support.ini", section "Common".
//
// The file lies in the user's local application-data folder (not created when missing), or in
// the current folder when that folder is unknown. It is read and written through the system's
// private-profile functions from the GUI and package threads; those settle concurrent writes.
//
//   if (zel::app::read_support_int(L"AutoSend", 1) == 1) { ... }
//   zel::app::write_support_string(L"LatestPackage", path);
#pragma once
#include <string>

namespace zel::app {

// "<folder>\Support.ini"; an empty folder gives ".\Support.ini".
std::wstring support_ini_path_in(const std::wstring& folder);

// The path of this process, fixed by the first call.
const std::wstring& support_ini_path();

int read_support_int(const wchar_t* key, int default_value);
// At most 260 characters; empty when the key is missing.
std::wstring read_support_string(const wchar_t* key);
bool write_support_string(const wchar_t* key, const std::wstring& value);

} // namespace zel::app
