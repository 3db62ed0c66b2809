// critical_section.cpp: the framework's Windows critical section and its scope guard.
#include "framework/core/lifetime/critical_section.h"

namespace zel::threading {

critical_section::critical_section() noexcept {
    InitializeCriticalSection(&section_);
}

critical_section::~critical_section() {
    DeleteCriticalSection(&section_);
}

void critical_section::lock() noexcept {
    EnterCriticalSection(&section_);
}

void critical_section::unlock() noexcept {
    LeaveCriticalSection(&section_);
}

} // namespace zel::threading

namespace zel::sync {

// Keeps only the address, so the section must outlive the guard.
critical_section_lock::critical_section_lock(CRITICAL_SECTION* section) noexcept : section_(section), held_(true) {
    EnterCriticalSection(section_);
}

critical_section_lock::~critical_section_lock() {
    unlock();
}

// Clearing held_ makes a repeated call do nothing: after an early unlock the destructor does not
// leave the section a second time. Call it on the thread that built the guard, because a critical
// section belongs to the thread that entered it.
void critical_section_lock::unlock() noexcept {
    if (held_) {
        held_ = false;
        LeaveCriticalSection(section_);
    }
}

} // namespace zel::sync
