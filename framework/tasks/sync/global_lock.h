// global_lock.h: zel::tasklib::global_lock, the process-wide lock for swapping shared references.
//
// One critical section (spin count 4000) for the short copies and replacements of shared
// pointers that several threads read and replace (keep-alive references, the scheduler's
// thread, the performance-logger storage, default network settings, ...). It is held for the
// copy or swap only: a replaced reference is released after leaving the lock, since its
// destructor may run arbitrary code. Created on first use; destroyed at exit priority 10,
// after everything of higher priority that may still use it.
//
//   std::shared_ptr<settings> old = zel::tasklib::exchange_under_global_lock(slot, new_settings);
//   std::shared_ptr<settings> now = zel::tasklib::copy_under_global_lock(slot);
#pragma once
#include "framework/core/lifetime/critical_section.h"

#include <memory>
#include <utility>

#include <windows.h>

namespace zel::tasklib {

inline constexpr uint32_t global_lock_priority = 10;

CRITICAL_SECTION* global_lock();

template <class T>
std::shared_ptr<T> copy_under_global_lock(const std::shared_ptr<T>& slot) {
    const sync::critical_section_lock guard(global_lock());
    return slot;
}

// Puts `value` into the slot and returns the previous reference, to be released by the caller
// outside the lock.
template <class T>
[[nodiscard]] std::shared_ptr<T> exchange_under_global_lock(std::shared_ptr<T>& slot, std::shared_ptr<T> value) {
    const sync::critical_section_lock guard(global_lock());
    return std::exchange(slot, std::move(value));
}

} // namespace zel::tasklib
