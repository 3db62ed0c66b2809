// optional_export.h: run-time lookup of functions exported by system modules.
//
// Functions newer than the oldest supported Windows (Vista) are never imported statically; they
// are looked up by name in a module the process has already loaded (GetModuleHandleW, then
// GetProcAddress), so the program still starts where they are missing.
//  - optional_export: looked up once when constructed; null when the module or function is
//    missing. Declare it as a function-local static to look up once per process, thread-safe.
//  - require_export: for functions every supported Windows has but that have no import
//    library entry; a missing module or function throws.
//
//   using set_description_fn = HRESULT(WINAPI*)(HANDLE, PCWSTR);
//   static const zel::win::optional_export<set_description_fn> set_description(L"kernel32", "SetThreadDescription");
//   if (set_description) set_description.get()(GetCurrentThread(), L"worker");
#pragma once
#include <windows.h>

namespace zel::win {

// The function's address, or null (with the thread's last error set) when the module is not
// loaded or does not export the name.
FARPROC find_export(const wchar_t* module, const char* name) noexcept;

// The function's address. A module that is not loaded throws zel::exceptions::error
// "GetModuleHandleW (<module>)", a missing function "GetProcAddress (<name>)", both with the
// last error.
FARPROC require_export(const wchar_t* module, const char* name);

template <class FunctionPointer>
FunctionPointer require_export_as(const wchar_t* module, const char* name) {
    return reinterpret_cast<FunctionPointer>(require_export(module, name));
}

template <class FunctionPointer>
class optional_export {
public:
    optional_export(const wchar_t* module, const char* name) noexcept
        : function_(reinterpret_cast<FunctionPointer>(find_export(module, name))) {}

    FunctionPointer get() const noexcept { return function_; }
    explicit operator bool() const noexcept { return function_ != nullptr; }

private:
    FunctionPointer function_;
};

} // namespace zel::win
