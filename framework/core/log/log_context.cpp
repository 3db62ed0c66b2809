// log_context.cpp: the thread's log context (see log_context.h).
#include "framework/core/log/log_context.h"

#include "framework/core/storage/process_storage.h"

#include <atomic>
#include <exception>

#include <windows.h>

namespace zel::log::detail {

namespace {

std::atomic<DWORD> cached_slot{TLS_OUT_OF_INDEXES};

DWORD context_slot() {
    DWORD slot = cached_slot.load();
    if (slot != TLS_OUT_OF_INDEXES) {
        return slot;
    }
    slot = storage::get_value<DWORD>(context_slot_entry);
    if (slot != 0) {
        cached_slot.store(slot);
    }
    return slot;
}

} // namespace

std::string_view thread_context() {
    DWORD slot = 0;
    try {
        slot = context_slot();
    } catch (const std::exception&) {
        return {}; // a storage failure costs the prefix, never the record
    }
    if (slot == 0) {
        return {};
    }
    const auto* text = static_cast<const char*>(TlsGetValue(slot));
    return text == nullptr ? std::string_view() : std::string_view(text);
}

} // namespace zel::log::detail
