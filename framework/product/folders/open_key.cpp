// open_key.cpp: a registry open that throws (see open_key.h).
#include "framework/product/folders/open_key.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/exceptions/format.h"

#include <cstdint>

namespace zel::registry {

// The error code is the status returned by the open, not GetLastError. The message shows the root
// as a number: the cast keeps the handle's low 32 bits, so HKEY_LOCAL_MACHINE reads 0x80000002 in
// 32-bit and 64-bit builds alike.
void open_key(bool current_user, const std::wstring& subkey, REGSAM access, unique_key& key) {
    const HKEY root = current_user ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    const LSTATUS status = key.open(root, subkey.c_str(), access);
    if (status != ERROR_SUCCESS) {
        throw exceptions::error(static_cast<int32_t>(status),
                                format_to_utf8(L"Unable to open registry key '0x%08lx\\%s'!",
                                               static_cast<unsigned long>(reinterpret_cast<uintptr_t>(root)),
                                               subkey.c_str()));
    }
}

} // namespace zel::registry
