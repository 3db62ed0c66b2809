// crypto_context.cpp: the process crypto context and its callbacks.
#include "framework/hashing/crypto_context.h"

#include "framework/hashing/processor/cpu_features.h"
#include "framework/hashing/processor/seh_guard.h"

#include <cstdlib>
#include <mutex>

#include <windows.h>

namespace zel::crypto {

namespace {
crypto_context g_context{};
std::once_flag g_context_once;
} // namespace

crypto_context& context() {
    return g_context;
}

uint32_t read_system_info() {
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    return info.dwPageSize;
}

void init_context(bool enable) {
    if (!enable) {
        return;
    }
    const uint32_t page_size = read_system_info();
    if (const uint64_t word = probe_features(); word != 0) {
        g_context.features = word;
    }
    g_context.alloc = &std::malloc;
    g_context.free = &std::free;
    if (page_size != 0) {
        g_context.page_size = page_size;
    }
    g_context.page_alloc = &page_alloc;
    g_context.page_release = &page_release;
    g_context.run_guarded = &run_guarded;
}

// A once-flag rather than a plain "initialised" boolean: two threads building their first hash
// objects at once must not both probe while the other reads a half-written context.
void ensure_context() {
    std::call_once(g_context_once, [] { init_context(true); });
}

namespace {
// Filled while the program starts, before any thread exists; the once-flag keeps an earlier
// first hash object (from another unit's initialiser) and this from probing twice.
[[maybe_unused]] const bool context_ready = (ensure_context(), true);
} // namespace

int32_t run_guarded(const guarded_call* call) {
    if (call == nullptr || call->function == nullptr) {
        return guarded_call_invalid;
    }
    return seh::call_catching_faults(call->function, call->argument, guarded_call_faulted);
}

uint32_t page_alloc(void** address, size_t size, uint32_t allocation_type, uint32_t protection) {
    if (address == nullptr || size == 0) {
        return ERROR_INVALID_PARAMETER;
    }
    void* result = VirtualAlloc(*address, size, allocation_type, protection);
    if (result == nullptr) {
        return GetLastError();
    }
    *address = result;
    return ERROR_SUCCESS;
}

uint32_t page_release(void* address, size_t size, uint32_t free_type) {
    if (address == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    const size_t passed_size = (free_type & MEM_RELEASE) != 0 ? 0 : size;
    if (!VirtualFree(address, passed_size, free_type)) {
        return GetLastError();
    }
    return ERROR_SUCCESS;
}

} // namespace zel::crypto
