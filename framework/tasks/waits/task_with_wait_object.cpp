// task_with_wait_object.cpp: registering, taking and firing the wait of a wait-object task.
#include "framework/tasks/waits/task_with_wait_object.h"

#include "framework/core/exceptions/anomaly.h"
#include "framework/core/exceptions/exceptions.h"
#include "framework/core/modules/module_table.h"
#include "framework/tasks/cancellation/quiet_cancel.h"
#include "framework/tasks/module/tasks_module.h"
#include "framework/tasks/waits/wait_registrations.h"

#include <atomic>
#include <utility>

namespace zel::tasklib::detail {

namespace {

std::atomic<bool> corruption_reported{false};
std::atomic<bool> unknown_handle_reported{false};

void report_once(std::atomic<bool>& reported, const char* text) noexcept {
    if (!reported.exchange(true)) {
        main::report_anomaly(text);
    }
}

} // namespace

HANDLE unregister_completion_event(DWORD calling_thread, DWORD callback_thread) noexcept {
    return calling_thread == callback_thread ? nullptr : INVALID_HANDLE_VALUE;
}

task_with_wait_object_base<void>::task_with_wait_object_base(std::string name,
                                                             std::shared_ptr<task_processor_ifc> processor)
    : task_with_value<void>(std::move(name)), wait_state_(own_address()), processor_(std::move(processor)) {
    if (const std::shared_ptr<wait_check_word_service_ifc> service = the_wait_unregister_slot().get()) {
        service->offer(&check_word_, sizeof check_word_);
    }
}

task_with_wait_object_base<void>::~task_with_wait_object_base() {
    try {
        // Still registered (nobody cancelled it and no signal came): the pool must not call a
        // task that is gone. A callback that has begun finds no owner any more and does nothing.
        take_registered_wait();
        if (const std::shared_ptr<wait_check_word_service_ifc> service = the_wait_unregister_slot().get()) {
            service->withdraw(&check_word_);
        }
    } catch (...) {
        // Late in the exit the bookkeeping may be gone already; nothing may leave a destructor.
    }
}

void task_with_wait_object_base<void>::register_created(const std::shared_ptr<task_with_wait_object_base>& task,
                                                        const std::shared_ptr<task_container_ifc>& container,
                                                        HANDLE object, duration timeout) {
    if (container) {
        task->attach_and_submit(container->low_level_container());
    }
    try {
        task->register_wait(object, timeout);
    } catch (...) {
        if (container) {
            // Its wait state is still its own address: the cancel runs it here, so it ends and
            // leaves the container.
            cancel_quietly(*task);
        }
        throw;
    }
}

void task_with_wait_object_base<void>::register_wait(HANDLE object, duration timeout) {
    // Under the wait lock: a callback that fires at once waits until the handle is stored.
    const sync::critical_section_lock guard(wait_lock_);
    if (wait_state_ != own_address()) {
        return;  // cancelled meanwhile (its container was closed)
    }
    const HANDLE wait = tasks_module_interface::get()->register_wait_for_single_object(
        object, static_cast<wait_for_object_callback_ifc*>(this), timeout, WT_EXECUTEONLYONCE);
    if (wait == nullptr) {
        throw exceptions::error(static_cast<int32_t>(GetLastError()),
                                "zel::tasklib::detail::task_with_wait_object_base<void>::Register");
    }
    the_wait_registrations().add(wait);
    wait_state_ = wait;
}

bool task_with_wait_object_base<void>::take_registered_wait() {
    const void* state = nullptr;
    bool corrupted = false;
    {
        const sync::critical_section_lock guard(wait_lock_);
        state = std::exchange(wait_state_, nullptr);
        corrupted = check_word_ != wait_check_word_value;
    }
    if (corrupted) {
        report_once(corruption_reported, "register_wait_for_object_corrupted");
    }
    if (state == nullptr) {
        return false;
    }
    if (state == own_address()) {
        return true;
    }
    const HANDLE wait = const_cast<void*>(state);
    if (!the_wait_registrations().remove(wait)) {
        report_once(unknown_handle_reported, "Invalid RegisterWaitForSingleObject handle");
        return true;
    }
    UnregisterWaitEx(wait, unregister_completion_event(GetCurrentThreadId(), callback_thread_.load()));
    return true;
}

HANDLE task_with_wait_object_base<void>::registered_wait() const {
    const sync::critical_section_lock guard(wait_lock_);
    return wait_state_ == own_address() ? nullptr : const_cast<void*>(wait_state_);
}

void task_with_wait_object_base<void>::on_object_signalled(bool timed_out, std::shared_ptr<task_ifc>& task) {
    const std::shared_ptr<runnable> self = weak_from_this().lock();
    if (!self) {
        return;  // the task is going away; its destructor takes the wait
    }
    timed_out_.store(timed_out);
    callback_thread_.store(GetCurrentThreadId());
    if (!take_registered_wait()) {
        return;  // cancelled (and run by the cancel) or run before
    }
    task = as_task();
    processor_->run_here(task, false);
}

void task_with_wait_object_base<void>::cancel_before_start() {
    if (take_registered_wait()) {
        task_with_value<void>::cancel_before_start();
    }
}

} // namespace zel::tasklib::detail
