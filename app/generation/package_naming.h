// package_naming.h: where a package goes and what it is called.
//
// Packages go to "VelmoraSupport" (brand 1) or "OstrelSupport" (every other brand) in the user's
// local application-data folder, named "<yyyymmdd>_<hhmm>_<file id>_<number>.zip" from the UTC
// time, five random characters of 0-9 and A-Z, and a number that is the CRC-32 of the install
// GUID when the product's state is known (so the service can match packages of one machine),
// else a random number.
//
//   std::wstring path = zel::app::package_file_path(folder, utc, L"7QX0Z", 1234567);
//   zel::app::package_name name = zel::app::choose_package_name(folder, utc, number, [] { return std::rand(); });
//   if (name.error != 0) return name.error;
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <windows.h>

namespace zel::app {

const wchar_t* package_folder_name(int32_t brand);

// Five characters, each "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[draw() mod 36].
std::wstring make_file_id(const std::function<int()>& draw);

// The CRC-32 of 39 UTF-16LE characters: "{", the GUID (cut to 36), "}", zero padding.
uint32_t package_number_from_guid(const std::wstring& install_guid);

// The whole path, however long the folder is.
std::wstring package_file_path(const std::wstring& folder, const SYSTEMTIME& utc, const std::wstring& file_id,
                               uint32_t number);

// A package path in the folder that names nothing yet, with its file id.
struct package_name {
    std::wstring path;
    std::wstring file_id;
    // 0; ERROR_FILE_EXISTS when every name tried exists; ERROR_FILENAME_EXCED_RANGE when the file
    // system cannot take the path (too long for it, or a part of the folder it cannot name).
    uint32_t error = 0;
    DWORD system_error = 0;  // the system's own answer when the path cannot be taken
};

// Tries up to 16 file ids (a package of this minute may exist already, and the number is the
// same for every package of one installation), each drawn anew; never settles on a path that
// exists, so no file is ever replaced by a package.
package_name choose_package_name(const std::wstring& folder, const SYSTEMTIME& utc, uint32_t number,
                                 const std::function<int()>& draw);

} // namespace zel::app
