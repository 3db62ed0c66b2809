// shell_folders.cpp: shell folders and their fallbacks (see shell_folders.h).
#include "framework/core/files/shell_folders.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/files/program_folders.h"
#include "framework/core/registry/registry.h"

#include <shlobj.h>

namespace zel::files {

namespace {

// Every answer, whatever its source, must fit the classic path buffer.
constexpr DWORD path_buffer = MAX_PATH;
// Cleared only to choose the fallback: CSIDL_APPDATA with CSIDL_FLAG_CREATE is 0x801A, and without
// these bits 0x1A, which is 26.
constexpr int flag_bits = 0xFF00;

constexpr const wchar_t* shell_folders_key = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

// Being noreturn, it lets the default case of shell_folder_path end without a return value.
[[noreturn]] void fail(int csidl, DWORD code) {
    throw exceptions::error(static_cast<int32_t>(code), "Unable to retrieve a path of the known folder (%d)!", csidl);
}

std::wstring from_environment(int csidl, const wchar_t* variable, const detail::shell_folder_sources& sources) {
    wchar_t buffer[path_buffer] = {};
    const DWORD count = sources.expand_environment(variable, buffer, path_buffer);
    if (count == 0) {
        fail(csidl, GetLastError());
    }
    // The count includes the closing null, so 260 still fits the buffer, holding 259 characters. A
    // larger count is the size needed and not a failure of the call, so the code is given here and
    // not read from the last error.
    if (count > path_buffer) {
        fail(csidl, ERROR_MORE_DATA);
    }
    // Expansion succeeds for an undefined variable too and leaves its text as it was, such as
    // "%APPDATA%", so the leading percent sign is the only mark of it.
    if (buffer[0] == L'%') {
        fail(csidl, ERROR_PATH_NOT_FOUND);  // the variable is not defined
    }
    return buffer;
}

// The registry value; nothing (last error set) when it cannot be read or does not fit.
bool from_registry(HKEY root, const wchar_t* value_name, const detail::shell_folder_sources& sources,
                   std::wstring& folder) {
    if (!sources.shell_folders_value(root, value_name, folder)) {
        return false;
    }
    // This size leaves out the closing null, so 259 characters pass and 260 do not, the same limit
    // as for the other sources.
    if (folder.size() >= path_buffer) {
        // The read itself succeeded, so the code must be set here for the caller that reports
        // GetLastError.
        SetLastError(ERROR_MORE_DATA);
        return false;
    }
    return true;
}

// A failed registry read is dropped without a trace; if the variable fails as well, the error
// carries the variable's code.
std::wstring user_folder(int csidl, const wchar_t* value_name, const wchar_t* variable,
                         const detail::shell_folder_sources& sources) {
    std::wstring folder;
    return from_registry(HKEY_CURRENT_USER, value_name, sources, folder) ? folder
                                                                          : from_environment(csidl, variable, sources);
}

std::wstring system_folder(int csidl, const std::function<UINT(wchar_t*, UINT)>& query) {
    wchar_t buffer[path_buffer] = {};
    const UINT count = query(buffer, path_buffer);
    if (count == 0) {
        fail(csidl, GetLastError());
    }
    // On success the count is the length without the null, at most 259; when the buffer is too
    // small it is the size needed with the null, so a path of 260 characters gives 261.
    if (count > path_buffer) {
        fail(csidl, ERROR_MORE_DATA);
    }
    return buffer;
}

} // namespace

namespace detail {

shell_folder_sources system_shell_folder_sources() {
    return {
        .shell_folder =
            [](int csidl, std::wstring& path) {
                wchar_t buffer[path_buffer] = {};
                const HRESULT result = SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer);
                // Any result that is not negative counts as an answer, S_FALSE included, and then
                // no fallback is tried.
                if (result >= 0) {
                    path = buffer;
                }
                return result;
            },
        .shell_folders_value =
            [](HKEY root, const wchar_t* value_name, std::wstring& value) {
                return registry::get_string_value(root, shell_folders_key, value_name, value);
            },
        .expand_environment = &ExpandEnvironmentStringsW,
        .windows_directory = &GetWindowsDirectoryW,
        .system_directory = &GetSystemDirectoryW,
        .program_files_x86 = [] { return get_program_files_directory(environment::platform::x86); },
    };
}

std::wstring shell_folder_path(int csidl, const shell_folder_sources& sources) {
    std::wstring path;
    const HRESULT result = sources.shell_folder(csidl, path);
    if (result >= 0) {
        return path;
    }
    // Only the switch sees the value without its flags; the sources and the error text get csidl
    // as it was given.
    switch (csidl & ~flag_bits) {
    case CSIDL_APPDATA:
        return user_folder(csidl, L"AppData", L"%APPDATA%", sources);
    case CSIDL_LOCAL_APPDATA:
        return user_folder(csidl, L"Local AppData", L"%LOCALAPPDATA%", sources);
    case CSIDL_COMMON_APPDATA:
        if (!from_registry(HKEY_LOCAL_MACHINE, L"Common AppData", sources, path)) {
            fail(csidl, GetLastError());
        }
        return path;
    case CSIDL_WINDOWS:
        return system_folder(csidl, sources.windows_directory);
    case CSIDL_SYSTEM:
        return system_folder(csidl, sources.system_directory);
    case CSIDL_PROGRAM_FILES:
        return sources.program_files_x86();
    default:
        // The HRESULT passes through DWORD and back to a signed number with its bits unchanged, so
        // the error carries the shell's own result.
        fail(csidl, static_cast<DWORD>(result));
    }
}

} // namespace detail

std::wstring get_shell_folder_path(int csidl) {
    return detail::shell_folder_path(csidl, detail::system_shell_folder_sources());
}

} // namespace zel::files
