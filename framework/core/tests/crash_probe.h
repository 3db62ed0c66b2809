// crash_probe.h: what a child test process needs to fail the way a program does: the parent's
// word through an environment variable, and an access violation the compiler cannot see coming
// (a write it sees to null is compiled as an invalid instruction).
//
//   if (zel::test_support::environment_value(L"FAIL_AT") == L"here") zel::test_support::access_violation();
#pragma once
#include <cstdint>
#include <string>

#include <windows.h>

namespace zel::test_support {

// Empty when unset or longer than MAX_PATH.
inline std::wstring environment_value(const wchar_t* name) {
    wchar_t value[MAX_PATH] = {};
    const DWORD length = GetEnvironmentVariableW(name, value, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::wstring(value, length) : std::wstring();
}

// A write to the first page, whose address the compiler cannot see.
inline void access_violation() {
    volatile std::uintptr_t address = 0x10;
    *reinterpret_cast<volatile int*>(address) = 1;
}

} // namespace zel::test_support
