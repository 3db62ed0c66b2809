// exported_connectors.cpp: the executable's exported connectors (see exported_connectors.h).
#include "framework/core/storage/exported_connectors.h"

#include "framework/core/lifetime/at_exit.h"
#include "framework/core/lifetime/on_exit_callback_store.h"

#include <atomic>

namespace {

// Gives other modules C functions for heap blocks, at-exit actions and on-exit callbacks.
// Successful allocations and frees move two shared counters, which allocation_connector_counts
// reads back. The counters publish no other data, so relaxed updates are enough. The two functions
// that call into the lifetime and callback code catch every exception there.
constinit std::atomic<uint32_t> allocations{0};
// Signed, so freeing a block that did not come from the allocate connector takes 0 to -1 instead
// of wrapping.
constinit std::atomic<int32_t> live_blocks{0};

} // namespace

extern "C" {

void* __cdecl zel_process_storage_allocate_connector(HANDLE heap, DWORD flags, SIZE_T size) {
    void* block = HeapAlloc(heap, flags, size);
    if (block != nullptr) {
        allocations.fetch_add(1, std::memory_order_relaxed);
        live_blocks.fetch_add(1, std::memory_order_relaxed);
    }
    return block;
}

BOOL __cdecl zel_process_storage_deallocate_connector(HANDLE heap, DWORD flags, void* block) {
    const BOOL freed = HeapFree(heap, flags, block);
    // A failed HeapFree leaves the block counted as live.
    if (freed) {
        live_blocks.fetch_sub(1, std::memory_order_relaxed);
    }
    return freed;
}

void __cdecl on_velmora_dll_unload() {
    try {
        zel::lifetime::run_at_exit_actions(zel::lifetime::unload_minimum_priority);
    } catch (...) {
        // The host goes on unloading either way.
    }
}

zel::storage::callback_cookie_holder_ifc* __cdecl onexit_register_connector_velmora_2(void(__cdecl* callback)(void*),
                                                                                    void* argument,
                                                                                    const void* module_address,
                                                                                    uint32_t priority) {
    try {
        const auto store = zel::storage::detail::get_on_exit_callback_store();
        if (!store) {
            return nullptr;
        }
        return zel::storage::detail::add_to_store(*store, callback, argument, module_address, priority);
    } catch (...) {
        return nullptr; // no exception crosses into the calling module
    }
}

} // extern "C"

namespace zel::storage::detail {

connector_counts allocation_connector_counts() noexcept {
    // Two separate loads: a connector call on another thread between them may show in only one
    // number. Three allocations and one free give 3 and 2.
    return connector_counts{allocations.load(), live_blocks.load()};
}

} // namespace zel::storage::detail
