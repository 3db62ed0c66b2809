// basic_task.cpp: tasks around their runs (see basic_task.h).
#include "framework/tasks/task/basic_task.h"

#include "framework/core/modules/module_address.h"
#include "framework/core/text/utf8.h"
#include "framework/tasks/task/failure_log.h"
#include "framework/tasks/task/task_ended_state.h"
#include "framework/tasks/cancellation/this_task_cancellation.h"
#include "framework/tasks/threads/thread_description.h"
#include "framework/tasks/threads/thread_priority.h"

namespace zel::tasklib {

// Carries a runnable through submission, run and cancellation. attach_and_submit remembers the
// target and passes the task to it; the hooks around the run put the task on the thread's
// cancellation stack, take it off again, send the pending tasks on and leave the target. cancel
// competes with the normal start for the start mark, and whoever gets it runs the task. Owner and
// target are weak references under owner_lock_, the pending queue is under pending_lock_, and
// owner and target are called with neither lock held.
basic_task::basic_task(std::string name, HMODULE origin_module)
    : runnable(runnable_kind::task, detail::make_task_ended_state(), std::move(name)), origin_module_(origin_module) {}

HMODULE basic_task::this_image() noexcept {
    // The address of a function in this binary leads to the module this code is linked into, which
    // need not be the executable.
    return win32::module_of_address(reinterpret_cast<const void*>(&basic_task::this_image));
}

std::shared_ptr<task_ifc> basic_task::as_task() {
    // The aliasing constructor shares the existing ownership but points at the task_ifc base. A
    // shared_ptr must already hold the task, so this cannot be used during construction.
    return std::shared_ptr<task_ifc>(shared_from_this(), static_cast<task_ifc*>(this));
}

std::shared_ptr<task_target_ifc> basic_task::target() const {
    const sync::critical_section_lock guard(owner_lock_);
    return target_.lock();
}

void basic_task::set_owner(const std::shared_ptr<task_owner_ifc>& owner) {
    const sync::critical_section_lock guard(owner_lock_);
    const std::shared_ptr<task_owner_ifc> current = owner_.lock();
    // An owner that has died reads as null here, so its task can be given a new one.
    if (current == owner) {
        return;
    }
    // Null passed while an owner lives also ends in the throw; an owner is cleared through
    // take_owner.
    if (current) {
        throw task_is_already_submitted();
    }
    owner_ = owner;
}

std::shared_ptr<task_owner_ifc> basic_task::owner() const {
    const sync::critical_section_lock guard(owner_lock_);
    return owner_.lock();
}

std::shared_ptr<task_owner_ifc> basic_task::take_owner() {
    const sync::critical_section_lock guard(owner_lock_);
    // Read and cleared under one lock, so of two concurrent callers only one receives the owner.
    std::shared_ptr<task_owner_ifc> current = owner_.lock();
    owner_.reset();
    return current;
}

void basic_task::attach_and_submit(const std::shared_ptr<task_target_ifc>& target) {
    {
        const sync::critical_section_lock guard(owner_lock_);
        // Stored before add, because the run could be over on another thread before add returns,
        // and after_run needs the target to leave it.
        target_ = target;
    }
    target->add(as_task());
}

void basic_task::submit_after_run(const std::shared_ptr<basic_task>& pending) {
    {
        const sync::critical_section_lock guard(pending_lock_);
        // after_run closes and empties the queue under this same lock, so a pending task is either
        // in time for that swap or sees the flag and goes on at once; none is stranded.
        if (!pending_closed_) {
            pending_.push_back(pending);
            return;
        }
    }
    follow(owner(), *pending);
}

void basic_task::follow(const std::shared_ptr<task_owner_ifc>& owner, basic_task& pending) {
    try {
        if (owner) {
            pending.before_resubmission();
            owner->submit(pending.as_task(), false);
            return;
        }
    } catch (...) {
        detail::log_failure(std::current_exception(), log::level::error,
                            "A pending task could not be submitted; it is cancelled.");
    }
    // Cancelled before anyone took it, it runs here and ends, so nobody waits for it in vain.
    try {
        pending.cancel();
    } catch (...) {
        detail::log_failure(std::current_exception(), log::level::error, "A pending task could not be cancelled.");
    }
}

bool basic_task::cancel() {
    std::exception_ptr callback_failure;
    if (cancel_record(callback_failure)) {
        return true;
    }
    if (const std::shared_ptr<ended_state_ifc> ended = ended_state()) {
        if (const win::shared_handle runner = ended->runner_thread()) {
            detail::restore_normal_priority(runner.get());
        }
    }
    cancel_before_start();
    // Held back until now, so that a throwing callback cannot keep an unstarted task from running
    // to its end.
    if (callback_failure) {
        std::rethrow_exception(callback_failure);
    }
    return false;
}

void basic_task::cancel_before_start() {
    // Testing and claiming are one step: if someone else has the mark, that side runs the task,
    // and the cancellation flag is already set for its body.
    if (!mark_start_once()) {
        return;
    }
    // Nobody took the task: it leaves its owner's queue and runs here, now.
    try {
        if (const std::shared_ptr<task_owner_ifc> current = owner()) {
            current->remove(as_task());
        }
    } catch (...) {
        // Only logged: the start mark is claimed, so the run below must still happen for waiters
        // to see an end.
        detail::log_failure(std::current_exception(), log::level::error,
                            "A cancelled task could not leave its owner's queue.");
    }
    run(true);
}

void basic_task::before_run() {
    try {
        saved_description_ = detail::current_thread_description();
        std::wstring description = utf8_to_utf16(name());
        if (!saved_description_.empty()) {
            // With thread description "worker 2" and task "scan" this gives "worker 2 - scan".
            description = saved_description_ + L" - " + description;
        }
        detail::set_current_thread_description(description);
    } catch (const std::exception&) {
        // A thread without its description is still a thread.
    }
    // Outside the try block, so a failed description cannot leave the pop in after_run without its
    // push.
    this_task_cancellation_instance().push(this);
    set_started();
}

void basic_task::after_run(std::shared_ptr<runnable>&) {
    this_task_cancellation_instance().pop();
    // This strong reference keeps the owner alive while the pending tasks are handed over.
    const std::shared_ptr<task_owner_ifc> current = owner();
    std::deque<std::shared_ptr<basic_task>> following;
    {
        const sync::critical_section_lock guard(pending_lock_);
        pending_closed_ = true;
        // Taken out whole, so follow, which may run a cancelled task right here, works without
        // pending_lock_.
        following.swap(pending_);
    }
    for (const std::shared_ptr<basic_task>& pending : following) {
        follow(current, *pending);
    }
    if (const std::shared_ptr<task_target_ifc> attached = target()) {
        attached->remove(as_task());
    }
    try {
        detail::set_current_thread_description(saved_description_);
    } catch (const std::exception&) {
    }
}

registration basic_task::link_to_thread_sleep() {
    this_task_cancellation_ifc* current = query_interface<this_task_cancellation_ifc>(&this_task_cancellation_instance());
    sleep_ifc* sleeper = current != nullptr ? current->sleep_interface() : nullptr;
    // Without a sleeper there is nothing to wake, and an empty registration is the answer.
    if (sleeper == nullptr) {
        return {};
    }
    registration link = register_cancellation_callback_without_cancelation_check([sleeper] { sleeper->wake(); });
    // The registration does not look at the flag, so a cancel that came before it would wake
    // nobody. Checking afterwards closes that gap; checking first would miss a cancel falling
    // between the two steps.
    if (is_cancelled()) {
        sleeper->wake();
    }
    return link;
}

} // namespace zel::tasklib
