// repetitive_task_types.cpp: the result holder of a repetition.
#include "framework/tasks/scheduler/repetitive_task_types.h"

#include "framework/core/lifetime/critical_section.h"
#include "framework/tasks/sync/global_lock.h"

namespace zel::tasklib {

// Keeps a repetition's value and failure under the global lock, so that runs, a cancelling thread
// and the repetitive task can share them. Setting one leaves the other as it was.
bool repetitive_task_result::value() const noexcept {
    const sync::critical_section_lock guard(global_lock());
    return value_;
}

void repetitive_task_result::set_value(bool value) noexcept {
    const sync::critical_section_lock guard(global_lock());
    value_ = value;
}

std::exception_ptr repetitive_task_result::failure() const {
    const sync::critical_section_lock guard(global_lock());
    return failure_;
}

void repetitive_task_result::set_failure(std::exception_ptr failure) {
    // Declared before the guard, so the replaced exception is released after the lock opens and
    // its destructor does not run under it.
    std::exception_ptr previous;
    const sync::critical_section_lock guard(global_lock());
    previous = std::exchange(failure_, std::move(failure));
}

} // namespace zel::tasklib
