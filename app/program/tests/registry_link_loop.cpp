// registry_link_loop.exe: makes a registry key that is a link back to a key above it, the loop
// that makes reg.exe's export of that key write until it crashes, for the end-to-end test of
// such a key under the product's key.
//
//   registry_link_loop "SOFTWARE\Wow6432Node\Velmora Software\Loop" "\Registry\Machine\SOFTWARE\Wow6432Node\Velmora Software"
//
// The link is made below HKEY_LOCAL_MACHINE in the 64-bit view, so the path names the 32-bit
// view's keys itself; the target is the NT path of the key the link leads to. Exit code 0, or
// the registry's error.
#include "framework/core/registry/registry_key.h"

#include <string>

#include <windows.h>

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        return ERROR_BAD_ARGUMENTS;
    }
    zel::registry::unique_key link;
    LSTATUS status = link.create(HKEY_LOCAL_MACHINE, argv[1], KEY_ALL_ACCESS | KEY_CREATE_LINK | KEY_WOW64_64KEY,
                                 REG_OPTION_CREATE_LINK);
    if (status != ERROR_SUCCESS) {
        return status;
    }
    // The target without its terminating zero, as the system keeps link targets.
    const std::wstring target = argv[2];
    status = RegSetValueExW(link.get(), L"SymbolicLinkValue", 0, REG_LINK, reinterpret_cast<const BYTE*>(target.data()),
                            static_cast<DWORD>(target.size() * sizeof(wchar_t)));
    return status;
}
