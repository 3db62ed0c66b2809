// nt_paths.cpp: NT device paths to drive-letter paths (see nt_paths.h).
#include "framework/core/files/nt_paths.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/text/nocase.h"
#include "framework/core/handles/scoped_handles.h"
#include "framework/core/files/shell_folders.h"

#include <cwctype>
#include <string_view>

#include <shlobj.h>

namespace zel::files {

namespace {

// FindFirstVolumeW names are "\\?\Volume{GUID}\" (49 characters).
constexpr DWORD volume_name_buffer = 64;
constexpr DWORD device_name_buffer = MAX_PATH;

constexpr std::wstring_view object_manager_prefix = L"\\??\\";
constexpr std::wstring_view win32_namespace_prefix = L"\\\\?\\";

bool starts_with_nocase(const std::wstring& text, std::wstring_view prefix) {
    return text.size() >= prefix.size() && nocase::compare(text.substr(0, prefix.size()), prefix) == 0;
}

bool is_drive_path(std::wstring_view path) {
    return path.size() >= 2 && std::iswalpha(path[0]) && path[1] == L':';
}

// "\??\" stands for the Win32 device namespace: drive letters and UNC shares get their usual form.
std::wstring object_manager_path(const std::wstring& rest) {
    constexpr std::wstring_view unc = L"UNC\\";
    if (starts_with_nocase(rest, unc)) {
        return L"\\\\" + rest.substr(unc.size());
    }
    if (is_drive_path(rest)) {
        return rest;
    }
    // Other names stay in the Win32 namespace: "Volume{GUID}\x" gives "\\?\Volume{GUID}\x".
    return std::wstring(win32_namespace_prefix) + rest;
}

} // namespace

namespace detail {

// Handles the prefixes that need no volume lookup, letter case aside. nullopt means none matched
// and the caller must search the volumes; windows_folder is called only for a "\SystemRoot\" path.
std::optional<std::wstring> rewrite_nt_prefix(const std::wstring& nt_path,
                                              const std::function<std::wstring()>& windows_folder) {
    const struct {
        std::wstring_view prefix;
        std::wstring_view replacement;
    } redirectors[] = {
        {L"\\Device\\LanmanRedirector\\", L"\\\\"},
        {L"\\Device\\Mup\\", L"\\\\"},
    };
    // "\Device\Mup\server\share\x" becomes "\\server\share\x".
    for (const auto& rule : redirectors) {
        if (starts_with_nocase(nt_path, rule.prefix)) {
            return std::wstring(rule.replacement) + nt_path.substr(rule.prefix.size());
        }
    }
    constexpr std::wstring_view system_root = L"\\SystemRoot\\";
    if (starts_with_nocase(nt_path, system_root)) {
        return windows_folder() + L"\\" + nt_path.substr(system_root.size());
    }
    if (starts_with_nocase(nt_path, object_manager_prefix)) {
        return object_manager_path(nt_path.substr(object_manager_prefix.size()));
    }
    return std::nullopt;
}

} // namespace detail

// Asks each volume for its device name until one is a prefix of the path, then puts the volume's
// name in its place. The loop ends only by returning or throwing.
std::wstring nt_path_to_volume_guid_path(const std::wstring& nt_path) {
    wchar_t volume[volume_name_buffer] = {};
    const win::ScopedFindVolumeHandle volumes(FindFirstVolumeW(volume, volume_name_buffer));
    if (!volumes) {
        throw exceptions::error(static_cast<int32_t>(GetLastError()), "Unable to enumerate volumes!");
    }
    for (;;) {
        std::wstring name = volume;
        // QueryDosDeviceW wants the bare "Volume{GUID}", without the trailing backslash or the
        // "\\?\" prefix. The prefix stays in name, since the result needs it.
        if (!name.empty() && name.back() == L'\\') {
            name.pop_back();
        }
        const std::wstring dos_name =
            starts_with_nocase(name, win32_namespace_prefix) ? name.substr(win32_namespace_prefix.size()) : name;
        wchar_t device[device_name_buffer] = {};
        // A volume whose device name cannot be had is passed over, and the search goes on.
        if (QueryDosDeviceW(dos_name.c_str(), device, device_name_buffer) != 0) {
            // The closing separator keeps "\Device\HarddiskVolume1" from matching a path on
            // "\Device\HarddiskVolume10".
            const std::wstring device_prefix = std::wstring(device) + L"\\";
            if (starts_with_nocase(nt_path, device_prefix)) {
                return name + L"\\" + nt_path.substr(device_prefix.size());
            }
        }
        if (!FindNextVolumeW(volumes.get(), volume, volume_name_buffer)) {
            // Running out of volumes is turned into ERROR_PATH_NOT_FOUND, the one code
            // nt_path_to_dos_path catches to fall back on.
            const DWORD code = GetLastError();
            throw exceptions::error(static_cast<int32_t>(code == ERROR_NO_MORE_FILES ? ERROR_PATH_NOT_FOUND : code),
                                    L"Unable to convert NT path '%ls' to a volume GUID path!", nt_path.c_str());
        }
    }
}

std::wstring volume_guid_path_to_mount_point(const std::wstring& volume_path) {
    // The search starts behind "\\?\", whose own backslashes would match first. For
    // "\\?\Volume{GUID}\a\b" the root is "\\?\Volume{GUID}\", with the trailing backslash the
    // volume functions require.
    const size_t separator = volume_path.find(L'\\', win32_namespace_prefix.size());
    const std::wstring root = separator == std::wstring::npos ? volume_path : volume_path.substr(0, separator + 1);
    DWORD length = 0;
    // This call only asks for the length and is expected to fail; a real failure shows in the
    // second call, which throws.
    GetVolumePathNamesForVolumeNameW(root.c_str(), nullptr, 0, &length);
    std::wstring names(length, L'\0');
    if (!GetVolumePathNamesForVolumeNameW(root.c_str(), names.data(), length, &length)) {
        throw exceptions::error(static_cast<int32_t>(GetLastError()),
                                L"Unable to retrieve volume paths for volume '%ls'!", root.c_str());
    }
    // The names come as a list of null-terminated strings; c_str() cuts it to the first. A volume
    // mounted nowhere gives an empty one and keeps its GUID path.
    const std::wstring first_mount_point = names.c_str();
    if (first_mount_point.empty()) {
        return volume_path;
    }
    // Both the mount point and the root end in a backslash, so "C:\" and "a\b" join without
    // another.
    return first_mount_point + volume_path.substr(root.size());
}

std::wstring nt_path_to_dos_path(const std::wstring& nt_path) {
    if (nt_path.empty()) {
        throw exceptions::error(ERROR_INVALID_PARAMETER);
    }
    if (std::optional<std::wstring> rewritten =
            detail::rewrite_nt_prefix(nt_path, [] { return get_shell_folder_path(CSIDL_WINDOWS); })) {
        return std::move(*rewritten);
    }
    try {
        return volume_guid_path_to_mount_point(nt_path_to_volume_guid_path(nt_path));
    } catch (const exceptions::error& e) {
        if (e.code() != ERROR_PATH_NOT_FOUND) {
            throw;
        }
    }
    // No volume matched, so the device is reached through the object manager's root: "\Device\X\a"
    // becomes "\\.\GLOBALROOT\Device\X\a", which has no drive letter.
    return L"\\\\.\\GLOBALROOT" + nt_path;
}

} // namespace zel::files
