// optional_export.cpp: run-time lookup of system exports (see optional_export.h).
#include "framework/core/modules/optional_export.h"

#include "framework/core/exceptions/exceptions.h"

namespace zel::win {

// GetModuleHandleW neither loads the module nor adds a reference, so the address is good only
// while something else keeps the module loaded. A null module name means the executable itself.
FARPROC find_export(const wchar_t* module, const char* name) noexcept {
    const HMODULE handle = GetModuleHandleW(module);
    return handle != nullptr ? GetProcAddress(handle, name) : nullptr;
}

FARPROC require_export(const wchar_t* module, const char* name) {
    const HMODULE handle = GetModuleHandleW(module);
    if (handle == nullptr) {
        // Read before the exception is built, since calls made while building it could overwrite
        // the thread's last error.
        const DWORD code = GetLastError();
        throw exceptions::error(static_cast<int32_t>(code), L"GetModuleHandleW (%ls)", module);
    }
    const FARPROC function = GetProcAddress(handle, name);
    if (function == nullptr) {
        const DWORD code = GetLastError();
        throw exceptions::error(static_cast<int32_t>(code), "GetProcAddress (%s)", name);
    }
    return function;
}

} // namespace zel::win
