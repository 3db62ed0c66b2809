// storage_allocation.h: the one allocator behind the process storage.
//
// Every block of the process storage (the storage block, entry nodes, type texts, value
// blocks) comes from the executable's exported allocation connectors, so that blocks can cross
// between the framework copies of a process. The connectors are looked up once, by the static
// initialisation or by an earlier first use; in an executable that does not export them,
// HeapAlloc and HeapFree serve on the same heap.
//
//   void* block = zel::storage::detail::allocate(GetProcessHeap(), 16);   // null when out of memory
//   zel::storage::detail::deallocate(GetProcessHeap(), block);
#pragma once
#include <cstddef>

#include <windows.h>

namespace zel::storage {

using allocate_connector_fn = void*(__cdecl*)(HANDLE heap, DWORD flags, SIZE_T size);
using deallocate_connector_fn = BOOL(__cdecl*)(HANDLE heap, DWORD flags, void* block);

namespace detail {

void* allocate(HANDLE heap, size_t size) noexcept;
void deallocate(HANDLE heap, void* block) noexcept;

// The connectors found in the executable, or null.
allocate_connector_fn allocate_connector() noexcept;
deallocate_connector_fn deallocate_connector() noexcept;
// True once the static initialisation has looked the connectors up.
bool connectors_looked_up_at_startup() noexcept;

// A value block that is freed unless released (handed over to an entry).
class owned_block {
public:
    // Throws std::bad_alloc.
    owned_block(HANDLE heap, size_t size);
    ~owned_block();
    owned_block(const owned_block&) = delete;
    owned_block& operator=(const owned_block&) = delete;

    void* get() const noexcept { return block_; }
    void* release() noexcept;

private:
    HANDLE heap_;
    void* block_;
};

} // namespace detail

} // namespace zel::storage
