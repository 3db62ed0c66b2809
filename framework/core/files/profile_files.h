// profile_files.h: writing a key of an .ini file through the system's profile functions.
//
// Wine's profile functions take the file's full path into a buffer of MAX_PATH characters and,
// when it does not fit, go on with whatever the buffer holds: the key lands in a file of a
// garbage name in the current folder. A path that long is refused here, on every system alike.
//
//   if (!zel::write_profile_string(L"Common", L"LatestPackage", path, ini_path)) log(GetLastError());
#pragma once
#include <string>

namespace zel {

// WritePrivateProfileStringW for a path the profile functions can take; false with
// ERROR_FILENAME_EXCED_RANGE for a path of MAX_PATH characters or more.
bool write_profile_string(const wchar_t* section, const wchar_t* key, const std::wstring& value,
                          const std::wstring& path);

} // namespace zel
