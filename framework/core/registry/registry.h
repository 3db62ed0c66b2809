// registry.h: the framework's plain registry functions.
//
// Read, test, write and delete values and keys. None of them throws for a registry failure:
// each returns true on success and leaves a Win32 code in the thread's last error (0 on
// success): 2 for a missing key or value, 13 for a value of the wrong type or size, 87 for a
// missing handle or subkey, and any other registry status as it comes. value_exists reports
// "not there" as false with last error 0.
//
// A key is a handle (a predefined root or the caller's own key, never closed here) plus an
// optional subkey path. `view` is added to the access asked for, so a 32-bit process reaches
// either registry view: KEY_WOW64_64KEY (0x100) or KEY_WOW64_32KEY (0x200); 0 is the process's
// default view.
//
//   std::wstring folder;
//   if (zel::registry::get_string_value(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion",
//                                       L"ProgramFilesDir", folder, KEY_WOW64_64KEY)) { ... }
//   else if (GetLastError() == ERROR_FILE_NOT_FOUND) { ... }
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <windows.h>

namespace zel::registry {

// Deletes subkey with everything below it. 87 for a null key or a null or empty subkey; else the
// status of the step that ended the deletion (a child that cannot be deleted leaves its parent
// in place and gives the child's status).
bool delete_key_tree(HKEY key, const wchar_t* subkey, REGSAM view = 0);

// Deletes one value of subkey. 87 for a null key or a null or empty subkey.
bool delete_value(HKEY key, const wchar_t* subkey, const wchar_t* value_name, REGSAM view = 0);

// True when the key (subkey may be null or empty: the key itself) and, when value_name is not
// null, the value exist. Missing: false with last error 0. 87 for a null key.
bool value_exists(HKEY key, const wchar_t* subkey, const wchar_t* value_name, REGSAM view = 0);

// The value's bytes and type. On failure type is unchanged and bytes may hold a partial read.
bool get_raw_value(HKEY key, const wchar_t* subkey, const wchar_t* value_name, std::vector<uint8_t>& bytes,
                   DWORD& type, REGSAM view = 0);

// A REG_SZ or REG_EXPAND_SZ value (an odd byte count or another type: 13), cut at its first NUL;
// REG_EXPAND_SZ comes back with its environment variables expanded.
bool get_string_value(HKEY key, const wchar_t* subkey, const wchar_t* value_name, std::wstring& value,
                      REGSAM view = 0);

// The strings of a REG_MULTI_SZ value (an odd byte count or another type: 13). Up to two
// trailing NULs are dropped and the rest is cut at every NUL, empty strings kept: "a\0b\0\0"
// gives a and b, a value of only its final NULs gives one empty string.
bool get_multi_string_value(HKEY key, const wchar_t* subkey, const wchar_t* value_name,
                            std::vector<std::wstring>& strings, REGSAM view = 0);

// The strings of the key's own "MicroUpdates" value (get_multi_string_value).
bool read_micro_updates(HKEY key, std::vector<std::wstring>& updates);

// REG_DWORD of exactly 4 bytes, REG_QWORD of exactly 8 bytes; anything else gives 13.
bool get_dword_value(HKEY key, const wchar_t* subkey, const wchar_t* value_name, DWORD& value, REGSAM view = 0);
bool get_qword_value(HKEY key, const wchar_t* subkey, const wchar_t* value_name, uint64_t& value,
                     REGSAM view = 0);

// Creates subkey when needed and stores value (up to its first NUL) as REG_SZ with one
// terminating NUL. 87 for a null key or a null subkey; an empty subkey names the key itself.
bool set_string_value(HKEY key, const wchar_t* subkey, const wchar_t* value_name, const std::wstring& value,
                      REGSAM view = 0);

} // namespace zel::registry
