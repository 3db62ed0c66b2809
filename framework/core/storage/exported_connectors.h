// exported_connectors.h: the C functions every executable of the project exports.
//
// Ordinals 1 to 4 of the executable's export directory (exported_connectors.def, added to the
// link of every executable that links zel_core): the allocation connectors of the process
// storage, the unload hook for hosts that unload a module holding a framework copy, and the
// registration of process-wide on-exit callbacks. Other modules find them with GetProcAddress
// on GetModuleHandleW(NULL). Nothing thrown inside leaves them.
//
//   auto allocate = reinterpret_cast<zel::storage::allocate_connector_fn>(
//       GetProcAddress(GetModuleHandleW(nullptr), "zel_process_storage_allocate_connector"));
#pragma once
#include "framework/core/lifetime/callback_store.h"

#include <cstdint>

#include <windows.h>

extern "C" {

// HeapAlloc(heap, flags, size).
void* __cdecl zel_process_storage_allocate_connector(HANDLE heap, DWORD flags, SIZE_T size);

// HeapFree(heap, flags, block); non-zero on success.
BOOL __cdecl zel_process_storage_deallocate_connector(HANDLE heap, DWORD flags, void* block);

// Runs the lifetime at-exit actions of priority 100000 and above.
void __cdecl on_velmora_dll_unload();

// Registers callback(argument) in the executable's on-exit callback store; null when the store
// is not available (before the executable's static initialisation) or the registration failed.
zel::storage::callback_cookie_holder_ifc* __cdecl onexit_register_connector_velmora_2(void(__cdecl* callback)(void*),
                                                                                    void* argument,
                                                                                    const void* module_address,
                                                                                    uint32_t priority);
}

namespace zel::storage::detail {

struct connector_counts {
    uint32_t allocations; // blocks handed out by the allocate connector
    int32_t live_blocks;  // handed out minus freed by the deallocate connector
};

// What the allocation connectors have done so far in this process.
connector_counts allocation_connector_counts() noexcept;

} // namespace zel::storage::detail
