// handle_paths.cpp: paths of handles and of the executable (see handle_paths.h).
#include "framework/core/files/handle_paths.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/files/nt_paths.h"

#include <psapi.h>

namespace zel::files {

namespace {

// The longest NT path there is.
constexpr DWORD mapped_name_buffer = 32768;

} // namespace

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

} // namespace zel::files
