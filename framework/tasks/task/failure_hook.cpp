// failure_hook.cpp: the receiver of runnable failures (see failure_hook.h).
#include "framework/tasks/task/failure_hook.h"

#include <utility>

namespace zel::tasklib {

void failure_hook::install(callback receiver) {
    callback previous;
    {
        const sync::critical_section_lock guard(lock_);
        previous = std::exchange(receiver_, std::move(receiver));
    }
}

bool failure_hook::report(runnable& failed, const std::exception_ptr& failure) noexcept {
    const sync::critical_section_lock guard(lock_);
    if (!receiver_) {
        return false;
    }
    try {
        receiver_(failed, failure);
    } catch (...) {
    }
    return true;
}

failure_hook& the_failure_hook() {
    // Never destroyed: a worker that outlived its exit budget may still record a failure.
    static failure_hook* const instance = new failure_hook;
    return *instance;
}

} // namespace zel::tasklib
