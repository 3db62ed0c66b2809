// connectorless_storage.cpp: a framework copy in a DLL, for a host executable that exports no
// storage connectors (connectorless_host.cpp).
#include "framework/core/storage/process_storage.h"
#include "framework/core/storage/storage_allocation.h"

#include <windows.h>

// 0 when both connectors are null and the storage keeps a value; otherwise bit 1: an allocate
// connector, bit 2: a deallocate connector, bit 4: the value did not come back.
extern "C" __declspec(dllexport) int __cdecl probe_storage_without_connectors() {
    int failures = 0;
    if (zel::storage::detail::allocate_connector() != nullptr) {
        failures |= 1;
    }
    if (zel::storage::detail::deallocate_connector() != nullptr) {
        failures |= 2;
    }
    try {
        zel::storage::set_value<DWORD>("startup.connectorless.probe", 0x5EED);
        if (zel::storage::get_value<DWORD>("startup.connectorless.probe") != 0x5EED) {
            failures |= 4;
        }
    } catch (...) {
        failures |= 4;
    }
    return failures;
}
