// critical_section.h: the framework's Windows critical section and its scope guard.
//
// zel::threading::critical_section owns one CRITICAL_SECTION (no spin count) for its whole
// life; lazily created process-wide locks hold it through a std::shared_ptr so that a thread
// still inside the lock keeps it alive. zel::sync::critical_section_lock enters a section for
// one scope and may leave it early.
//
//   zel::threading::critical_section lock;
//   {
//       zel::sync::critical_section_lock guard(lock);
//       ... // guarded work
//   }
#pragma once
#include <windows.h>

namespace zel::threading {

class critical_section {
public:
    critical_section() noexcept;
    ~critical_section();
    critical_section(const critical_section&) = delete;
    critical_section& operator=(const critical_section&) = delete;

    void lock() noexcept;
    void unlock() noexcept;
    CRITICAL_SECTION* native() noexcept { return &section_; }

private:
    CRITICAL_SECTION section_;
};

} // namespace zel::threading

namespace zel::sync {

class critical_section_lock {
public:
    explicit critical_section_lock(CRITICAL_SECTION* section) noexcept;
    explicit critical_section_lock(threading::critical_section& section) noexcept
        : critical_section_lock(section.native()) {}
    ~critical_section_lock();
    critical_section_lock(const critical_section_lock&) = delete;
    critical_section_lock& operator=(const critical_section_lock&) = delete;

    // Leaves the section before the end of the scope.
    void unlock() noexcept;

private:
    CRITICAL_SECTION* section_;
    bool held_;
};

} // namespace zel::sync
