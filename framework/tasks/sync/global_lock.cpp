// global_lock.cpp: the process-wide swap lock (see global_lock.h).
#include "framework/tasks/sync/global_lock.h"

#include "framework/core/lifetime/lifetime_object.h"

namespace zel::tasklib {

namespace {

// Wraps a critical section in an object that initialises and deletes it, and keeps one such object
// in a function-local holder, so callers of global_lock all get the same section.
class spinning_section {
public:
    spinning_section() noexcept { InitializeCriticalSectionAndSpinCount(&section_, 4000); }
    ~spinning_section() { DeleteCriticalSection(&section_); }
    spinning_section(const spinning_section&) = delete;
    spinning_section& operator=(const spinning_section&) = delete;

    CRITICAL_SECTION* native() noexcept { return &section_; }

private:
    CRITICAL_SECTION section_;
};

} // namespace

CRITICAL_SECTION* global_lock() {
    // Constant-initialised, so a call from another file's static initialiser already finds the
    // holder ready.
    static constinit lifetime::lifetime_object<spinning_section, global_lock_priority> holder;
    return holder.access().native();
}

} // namespace zel::tasklib
