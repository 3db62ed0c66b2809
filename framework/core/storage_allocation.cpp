// storage_allocation.cpp: the process storage's allocator (see storage_allocation.h).
#include "framework/core/storage_allocation.h"

#include <new>
#include <utility>

namespace zel::storage::detail {

namespace {

// Sends allocations and releases through connectors the executable exports, found by name during
// static initialisation, and uses HeapAlloc or HeapFree where the pointer is null. owned_block
// builds on both functions to free its block unless release has given it away.
template <class Connector>
Connector find_connector(const char* name) noexcept {
    return reinterpret_cast<Connector>(GetProcAddress(GetModuleHandleW(nullptr), name));
}

// Null until this unit's static initialiser has run.
const allocate_connector_fn allocate_through =
    find_connector<allocate_connector_fn>("zel_process_storage_allocate_connector");
const deallocate_connector_fn deallocate_through =
    find_connector<deallocate_connector_fn>("zel_process_storage_deallocate_connector");

} // namespace

void* allocate(HANDLE heap, size_t size) noexcept {
    return allocate_through != nullptr ? allocate_through(heap, 0, size) : HeapAlloc(heap, 0, size);
}

void deallocate(HANDLE heap, void* block) noexcept {
    // Null never reaches the connector, so destroying an owned_block after release does nothing.
    if (block == nullptr) {
        return;
    }
    if (deallocate_through != nullptr) {
        deallocate_through(heap, 0, block);
    } else {
        HeapFree(heap, 0, block);
    }
}

allocate_connector_fn allocate_connector() noexcept {
    return allocate_through;
}

deallocate_connector_fn deallocate_connector() noexcept {
    return deallocate_through;
}

owned_block::owned_block(HANDLE heap, size_t size) : heap_(heap), block_(allocate(heap, size)) {
    // Throwing here skips the destructor, and there is no block to free.
    if (block_ == nullptr) {
        throw std::bad_alloc();
    }
}

owned_block::~owned_block() {
    deallocate(heap_, block_);
}

void* owned_block::release() noexcept {
    // Leaves null behind, so get returns null from now on and the caller must free the block.
    return std::exchange(block_, nullptr);
}

} // namespace zel::storage::detail
