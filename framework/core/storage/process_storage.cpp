// process_storage.cpp: finding or creating the process's storage block (see process_storage.h).
//
// The window-class table of the process arbitrates between racing creators: a class is
// registered once, the loser's RegisterClassExW fails with ERROR_CLASS_ALREADY_EXISTS and it
// takes the winner's block. The class is never used for a window and never unregistered.
#include "framework/core/storage/process_storage.h"

#include <atomic>
#include <new>
#include <system_error>

namespace zel::storage {

namespace {

constexpr wchar_t storage_class_name[] = L"{9C7565A2-47C2-4869-B388-8C7F9AD8E577}";
constexpr int class_lookup_attempts = 3;

constinit std::atomic<process_storage*> cached_block{nullptr};
constinit std::atomic<uint32_t> registrations{0};

[[noreturn]] void throw_system_error(DWORD error) {
    throw std::system_error(static_cast<int>(error), std::system_category());
}

// The block carried by the class, or null (last error set) when the lookups failed.
process_storage* look_up_block() noexcept {
    for (int attempt = 1;; ++attempt) {
        WNDCLASSEXW found{};
        found.cbSize = sizeof found;
        if (GetClassInfoExW(GetModuleHandleW(nullptr), storage_class_name, &found)) {
            return reinterpret_cast<process_storage*>(found.lpfnWndProc);
        }
        if (attempt == class_lookup_attempts) {
            return nullptr;
        }
        Sleep(1);
    }
}

// Creates a block and tries to register it; throws unless it was registered here or by another
// module or thread.
void register_new_block() {
    const HANDLE heap = GetProcessHeap();
    auto* block = static_cast<process_storage*>(detail::allocate(heap, sizeof(process_storage)));
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    InitializeCriticalSection(&block->lock);
    block->entries_heap = heap;
    block->entries_root = nullptr;
    block->entries_count = 0;
    block->empty_value = entry_value{nullptr, type_key{heap, nullptr, 0}};

    WNDCLASSEXW carrier{};
    carrier.cbSize = sizeof carrier;
    carrier.lpfnWndProc = reinterpret_cast<WNDPROC>(block);
    carrier.lpszClassName = storage_class_name; // no instance: the class belongs to the executable
    if (RegisterClassExW(&carrier) != 0) {
        registrations.fetch_add(1);
        return;
    }
    const DWORD error = GetLastError();
    DeleteCriticalSection(&block->lock);
    detail::deallocate(heap, block);
    if (error != ERROR_CLASS_ALREADY_EXISTS) {
        throw_system_error(error);
    }
}

} // namespace

static_assert(sizeof(WNDCLASSEXW) == 48);

process_storage& get_process_storage() {
    for (;;) {
        if (process_storage* cached = cached_block.load()) {
            return *cached;
        }
        if (process_storage* found = look_up_block()) {
            process_storage* expected = nullptr;
            cached_block.compare_exchange_strong(expected, found); // a value already cached stays
            continue;
        }
        const DWORD error = GetLastError();
        if (error != ERROR_CLASS_DOES_NOT_EXIST) {
            throw_system_error(error);
        }
        register_new_block(); // then found by the next lookup, ours or the winner's
    }
}

namespace detail {

uint32_t class_registrations() noexcept {
    return registrations.load();
}

} // namespace detail

} // namespace zel::storage
