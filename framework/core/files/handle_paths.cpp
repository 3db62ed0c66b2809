// handle_paths.cpp: paths of handles and of the executable (see handle_paths.h).
#include "framework/core/files/handle_paths.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/files/nt_paths.h"
#include "framework/core/files/path_text.h"
#include "framework/core/handles/handle.h"
#include "framework/core/modules/optional_export.h"
#include "framework/core/text/nocase.h"

#include <vector>

#include <psapi.h>
#include <winternl.h>

namespace zel::files {

namespace {

// The longest NT path there is.
constexpr DWORD mapped_name_buffer = 32768;

// The size of the buffer for an object's name: the longest NT path there is, and its header.
constexpr ULONG object_name_buffer = 32768 * sizeof(wchar_t) + sizeof(UNICODE_STRING);
// Room for a name of twice MAX_PATH, which nearly every name is within.
constexpr ULONG small_name_buffer = 2 * MAX_PATH * sizeof(wchar_t) + sizeof(UNICODE_STRING);

// The name of an open file or folder as the system holds it ("\\??\\C:\\..." under Wine,
// "\\Device\\HarddiskVolume2\\..." on Windows), of any length; empty when it cannot be had.
// GetFinalPathNameByHandleW would do, but Wine's fails for a path longer than MAX_PATH.
std::wstring object_name(HANDLE handle) {
    using query_object_function = NTSTATUS(NTAPI*)(HANDLE, OBJECT_INFORMATION_CLASS, PVOID, ULONG, PULONG);
    static const win::optional_export<query_object_function> query_object(L"ntdll.dll", "NtQueryObject");
    if (!query_object) {
        return {};
    }
    // Most names fit the small buffer (support.log's writer asks for two names a line); the
    // large one is tried only when the small one did not do.
    for (const ULONG bytes : {small_name_buffer, object_name_buffer}) {
        // ULONG_PTR elements keep the header aligned.
        std::vector<ULONG_PTR> buffer(bytes / sizeof(ULONG_PTR) + 1);
        ULONG returned = 0;
        if (query_object.get()(handle, ObjectNameInformation, buffer.data(),
                               static_cast<ULONG>(buffer.size() * sizeof(ULONG_PTR)), &returned) >= 0) {
            const auto* name = reinterpret_cast<const UNICODE_STRING*>(buffer.data());
            return name->Buffer != nullptr ? std::wstring(name->Buffer, name->Length / sizeof(wchar_t))
                                           : std::wstring();
        }
    }
    return {};
}

constexpr std::wstring_view namespace_prefix = L"\\\\?\\";
constexpr std::wstring_view unc_namespace_prefix = L"\\\\?\\UNC\\";

bool starts_with_nocase(std::wstring_view text, std::wstring_view prefix) {
    return text.size() >= prefix.size() && nocase::compare(text.substr(0, prefix.size()), prefix) == 0;
}

// The path without the prefix of the system's namespace: "\\?\C:\x" -> "C:\x",
// "\\?\UNC\s\x" -> "\\s\x".
std::wstring without_namespace_prefix(std::wstring_view path) {
    if (starts_with_nocase(path, unc_namespace_prefix)) {
        return L"\\\\" + std::wstring(path.substr(unc_namespace_prefix.size()));
    }
    if (starts_with_nocase(path, namespace_prefix)) {
        return std::wstring(path.substr(namespace_prefix.size()));
    }
    return std::wstring(path);
}

void drop_trailing_separators(std::wstring& path) {
    while (!path.empty() && is_path_separator(path.back())) {
        path.pop_back();
    }
}

// The path in the system's namespace, where no length limit applies: "C:\x" -> "\\?\C:\x",
// "\\s\x" -> "\\?\UNC\s\x".
std::wstring with_namespace_prefix(const std::wstring& path) {
    if (path.size() > 2 && is_path_separator(path[0]) && is_path_separator(path[1])) {
        return std::wstring(unc_namespace_prefix) + path.substr(2);
    }
    return std::wstring(namespace_prefix) + path;
}

} // namespace

std::wstring absolute_path(const std::wstring& path) {
    const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0) {
        return {};
    }
    std::wstring full(needed, L'\0');
    const DWORD length = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
    full.resize(length < needed ? length : 0);
    drop_trailing_separators(full);
    return full;
}

std::wstring get_module_path() {
    std::wstring name(mapped_name_buffer, L'\0');
    // psapi's GetMappedFileNameW: Vista's name for what later systems export as K32GetMappedFileNameW.
    const DWORD length = GetMappedFileNameW(GetCurrentProcess(), GetModuleHandleW(nullptr), name.data(),
                                            mapped_name_buffer);
    if (length == 0) {
        throw exceptions::error(static_cast<int32_t>(GetLastError()), "Unable to retrieve the path of the module!");
    }
    name.resize(length);
    return nt_path_to_dos_path(name);
}

std::wstring get_path_by_handle(HANDLE handle) {
    const DWORD needed = GetFinalPathNameByHandleW(handle, nullptr, 0, 0);
    if (needed == 0) {
        throw exceptions::error(static_cast<int32_t>(GetLastError()), "Unable to get file path!");
    }
    std::wstring path(needed, L'\0');
    const DWORD length = GetFinalPathNameByHandleW(handle, path.data(), needed, 0);
    if (length == 0 || length >= needed) {
        throw exceptions::error(static_cast<int32_t>(GetLastError()), "Unable to get file path!");
    }
    path.resize(length);
    return path;
}

bool handle_names_path(HANDLE opened, const std::wstring& path) noexcept {
    try {
        const std::wstring full = absolute_path(path);
        std::wstring folder = get_parent_directory(full);
        const std::wstring name = get_file_name(full);
        if (folder.empty() || name.empty()) {
            return false;
        }
        if (folder.back() == L':') {
            folder += L'\\';  // the drive's root, not its current folder
        }
        // The folder as the system reaches it (its links and drive mappings resolved), named the
        // same way as the entry, so that only the last part can differ.
        const win::unique_handle parent(CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES,
                                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        if (!parent) {
            return false;
        }
        const std::wstring entry_name = object_name(opened);
        const std::wstring folder_name = object_name(parent.get());
        return !entry_name.empty() && !folder_name.empty() &&
               nocase::compare(entry_name, path_combine(folder_name, name)) == 0;
    } catch (...) {
        return false;
    }
}

std::wstring final_path_of(HANDLE opened) noexcept {
    try {
        std::wstring path;
        try {
            path = get_path_by_handle(opened);
        } catch (const exceptions::error&) {
            // Wine's answer fails beyond MAX_PATH; the system's own name of the entry has no limit.
            const std::wstring name = object_name(opened);
            if (name.empty()) {
                return {};
            }
            path = nt_path_to_dos_path(name);
        }
        return without_namespace_prefix(path);
    } catch (...) {
        return {};
    }
}

std::wstring comparable_folder_path(const std::wstring& folder) {
    const std::wstring full = absolute_path(folder);
    if (full.empty()) {
        return full;
    }
    // With its separator a drive's root stays the root. A long path is asked in the system's
    // namespace, where no length limit applies (Wine expands no short name there, but short
    // names keep paths short).
    const std::wstring asked = full.size() + 1 < MAX_PATH ? full + L"\\" : with_namespace_prefix(full + L"\\");
    const DWORD needed = GetLongPathNameW(asked.c_str(), nullptr, 0);
    if (needed == 0) {
        return full;
    }
    std::wstring long_path(needed, L'\0');
    const DWORD length = GetLongPathNameW(asked.c_str(), long_path.data(), needed);
    if (length == 0 || length >= needed) {
        return full;
    }
    long_path.resize(length);
    std::wstring comparable = without_namespace_prefix(long_path);
    drop_trailing_separators(comparable);
    return comparable;
}

bool lies_within(std::wstring_view path, std::wstring_view folder) noexcept {
    try {
        const std::wstring inner = without_namespace_prefix(path);
        std::wstring outer = without_namespace_prefix(folder);
        drop_trailing_separators(outer);
        return !outer.empty() && inner.size() > outer.size() + 1 && is_path_separator(inner[outer.size()]) &&
               nocase::compare(std::wstring_view(inner).substr(0, outer.size()), outer) == 0;
    } catch (...) {
        return false;
    }
}

DWORD link_count(HANDLE opened) noexcept {
    BY_HANDLE_FILE_INFORMATION info{};
    return GetFileInformationByHandle(opened, &info) ? info.nNumberOfLinks : 0;
}

bool is_file_itself(HANDLE opened, const std::wstring& path) noexcept {
    // The name count first: one call, where the name test opens the folder and asks two names.
    return link_count(opened) == 1 && handle_names_path(opened, path);
}

} // namespace zel::files
