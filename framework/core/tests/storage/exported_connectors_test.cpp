// The executable's exported connectors: found by name and by ordinals 1 to 4 at the same
// addresses, and the allocation connectors behave like HeapAlloc and HeapFree.
#include "framework/core/storage/exported_connectors.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace {

// Compares the address the linker gives each connector with the export lookups by name and by
// ordinal, then calls the two allocation connectors directly on the process heap. The handle from
// GetModuleHandleW(nullptr) makes the lookups search the executable itself. The second test owns
// one block and gives it back through the matching connector.
TEST(exported_connectors, names_and_ordinals_one_to_four_give_the_same_addresses) {
    const HMODULE executable = GetModuleHandleW(nullptr);
    const struct {
        WORD ordinal;
        const char* name;
        FARPROC address;
    } exports[] = {
        {1, "zel_process_storage_allocate_connector",
         reinterpret_cast<FARPROC>(&zel_process_storage_allocate_connector)},
        {2, "zel_process_storage_deallocate_connector",
         reinterpret_cast<FARPROC>(&zel_process_storage_deallocate_connector)},
        {3, "on_velmora_dll_unload", reinterpret_cast<FARPROC>(&on_velmora_dll_unload)},
        {4, "onexit_register_connector_velmora_2", reinterpret_cast<FARPROC>(&onexit_register_connector_velmora_2)},
    };
    for (const auto& exported : exports) {
        SCOPED_TRACE(exported.name);
        const FARPROC by_name = GetProcAddress(executable, exported.name);
        EXPECT_EQ(by_name, exported.address);
        // MAKEINTRESOURCEA puts the ordinal into the low word of the name pointer, which is how
        // GetProcAddress tells it from a text.
        EXPECT_EQ(GetProcAddress(executable, MAKEINTRESOURCEA(exported.ordinal)), by_name);
    }
    // Ordinal 5 must stay unused: an export added there fails here until the table covers it.
    EXPECT_EQ(GetProcAddress(executable, MAKEINTRESOURCEA(5)), nullptr);
}

TEST(exported_connectors, allocation_connectors_work_on_the_process_heap) {
    void* block = zel_process_storage_allocate_connector(GetProcessHeap(), HEAP_ZERO_MEMORY, 64);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(HeapSize(GetProcessHeap(), 0, block), 64u);
    EXPECT_EQ(static_cast<unsigned char*>(block)[63], 0) << "flags are passed on";
    EXPECT_NE(zel_process_storage_deallocate_connector(GetProcessHeap(), 0, block), FALSE);
}

} // namespace
