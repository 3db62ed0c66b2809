// shell_folders.h: the shell's special folders by CSIDL, with fallbacks when the shell cannot
// answer (a service without a loaded profile, a broken shell registration).
//
// Fallbacks, per CSIDL (flag bits 0xFF00 cleared): 26 and 28 (roaming and local application
// data) read the user's "Shell Folders" registry value, then the APPDATA / LOCALAPPDATA
// variable; 35 (common application data) the machine's "Shell Folders" value; 36 and 37 the
// Windows and system folders; 38 the x86 Program Files folder. Other folders have none.
//
//   std::wstring roaming = zel::files::get_shell_folder_path(CSIDL_APPDATA);
//   std::wstring windows = zel::files::get_shell_folder_path(CSIDL_WINDOWS);
#pragma once
#include <functional>
#include <string>

#include <windows.h>

namespace zel::files {

// The folder's path. Failures are zel::exceptions::error "Unable to retrieve a path of the known
// folder (<csidl as given>)!" with the fallback's code: 3 for an undefined environment variable,
// 234 for a path longer than 259 characters, the failing call's code otherwise, and the shell's
// result for folders without a fallback. (The Program Files fallback throws its own error.)
std::wstring get_shell_folder_path(int csidl);

namespace detail {

// What the folder lookup asks of the system; tests replace single members.
struct shell_folder_sources {
    // SHGetFolderPathW's result; the path is set when it is not negative.
    std::function<HRESULT(int csidl, std::wstring& path)> shell_folder;
    // The "Shell Folders" value under the root's Explorer key; false with the last error.
    std::function<bool(HKEY root, const wchar_t* value_name, std::wstring& value)> shell_folders_value;
    // ExpandEnvironmentStringsW.
    std::function<DWORD(const wchar_t* text, wchar_t* buffer, DWORD size)> expand_environment;
    // GetWindowsDirectoryW and GetSystemDirectoryW.
    std::function<UINT(wchar_t* buffer, UINT size)> windows_directory;
    std::function<UINT(wchar_t* buffer, UINT size)> system_directory;
    // The x86 Program Files folder (get_program_files_directory).
    std::function<std::wstring()> program_files_x86;
};

// The system's own sources.
shell_folder_sources system_shell_folder_sources();

std::wstring shell_folder_path(int csidl, const shell_folder_sources& sources);

} // namespace detail

} // namespace zel::files
