// storage_allocation.cpp: the process storage's allocator (see storage_allocation.h).
#include "framework/core/storage/storage_allocation.h"

#include <atomic>
#include <new>
#include <utility>

namespace zel::storage::detail {

namespace {

template <class Connector>
Connector find_connector(const char* name) noexcept {
    return reinterpret_cast<Connector>(GetProcAddress(GetModuleHandleW(nullptr), name));
}

struct connectors {
    allocate_connector_fn allocate;
    deallocate_connector_fn deallocate;
};

// Looked up on first use rather than by a namespace-scope initialiser: the static initialisers
// of other units run in link order, and one of them allocating storage before this unit's turn
// would take a block from HeapAlloc that a later release hands to the connector.
const connectors& exported_connectors() noexcept {
    static const connectors found{
        find_connector<allocate_connector_fn>("zel_process_storage_allocate_connector"),
        find_connector<deallocate_connector_fn>("zel_process_storage_deallocate_connector")};
    return found;
}

constinit std::atomic<bool> looked_up_at_startup{false};

// The lookup belongs to the program's start-up, before any thread exists.
[[maybe_unused]] const bool connectors_looked_up = (exported_connectors(), looked_up_at_startup.store(true), true);

} // namespace

void* allocate(HANDLE heap, size_t size) noexcept {
    const allocate_connector_fn through = exported_connectors().allocate;
    return through != nullptr ? through(heap, 0, size) : HeapAlloc(heap, 0, size);
}

void deallocate(HANDLE heap, void* block) noexcept {
    if (block == nullptr) {
        return;
    }
    if (const deallocate_connector_fn through = exported_connectors().deallocate) {
        through(heap, 0, block);
    } else {
        HeapFree(heap, 0, block);
    }
}

allocate_connector_fn allocate_connector() noexcept {
    return exported_connectors().allocate;
}

deallocate_connector_fn deallocate_connector() noexcept {
    return exported_connectors().deallocate;
}

bool connectors_looked_up_at_startup() noexcept {
    return looked_up_at_startup.load();
}

owned_block::owned_block(HANDLE heap, size_t size) : heap_(heap), block_(allocate(heap, size)) {
    if (block_ == nullptr) {
        throw std::bad_alloc();
    }
}

owned_block::~owned_block() {
    deallocate(heap_, block_);
}

void* owned_block::release() noexcept {
    return std::exchange(block_, nullptr);
}

} // namespace zel::storage::detail
