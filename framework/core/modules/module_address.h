// module_address.h: which loaded module (executable or DLL) an address belongs to.
//
// A module is found from any address inside its image (GetModuleHandleExW from-address, the
// reference count unchanged). Used to tell static memory from heap and stack, and to name the
// module that implements an object in version-mismatch messages.
//
//   HMODULE module = zel::win32::module_of_address(&some_function);   // null when none
//   std::string path = zel::win32::module_file_path_a(module);       // ANSI path, "" when too long
#pragma once
#include <string>

#include <windows.h>

namespace zel::win32 {

// The module whose image contains the address, or null.
HMODULE module_of_address(const void* address) noexcept;

// True when the address lies inside the mapped image of a loaded module (its code, constants or
// static data), as opposed to the heap or a stack.
bool lies_in_module_image(const void* address) noexcept;

// The module's file path as GetModuleFileNameA gives it (null: the executable). The buffer
// starts at 256 bytes and doubles while the path fills it; a path that still fills 131072 bytes
// gives an empty text.
std::string module_file_path_a(HMODULE module);

} // namespace zel::win32
