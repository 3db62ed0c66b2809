// task_with_wait_object.h: a task that runs once when a kernel object is signalled.
//
// Register makes the task, attaches it to the container (when given) and registers a one-shot
// wait on the object with the system thread pool through the tasks module. The task then runs
// on the pool thread that sees the signal, or the timeout pass (timed_out() tells which), through
// its processor's run_here; its ended state is marked right after. Cancelling it first takes the
// wait back (unregistering it) and runs it on the cancelling thread with the cancellation set,
// like any task cancelled before it started; a signal after that runs nothing. A task that goes
// away while still registered unregisters its wait.
//
// The wait state says where the task is: its own address (made, not registered), the wait
// handle (registered) or null (taken by the callback, a cancel or the destructor; final).
//
//   auto task = zel::tasklib::detail::task_with_wait_object_base<void>::Register(
//       container, zel::tasklib::get_task_processor(), change_event, zel::tasklib::duration::unlimited(),
//       "read changes", [watcher] { if (!zel::tasklib::this_task::is_cancelled()) watcher->read_changes(); });
//   task->cancel();   // not signalled yet: unregisters, runs here with the cancellation set
#pragma once
#include "framework/core/lifetime/critical_section.h"
#include "framework/tasks/time/duration.h"
#include "framework/tasks/queues/task_container_ifc.h"
#include "framework/tasks/pools/task_processor_ifc.h"
#include "framework/tasks/task/task_with_proc.h"
#include "framework/tasks/waits/wait_for_object_callback_ifc.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include <windows.h>

namespace zel::tasklib::detail {

inline constexpr uint32_t wait_check_word_value = 123456789;

// The completion event UnregisterWaitEx gets: none on the thread that ran the wait's callback
// (a callback must not wait for itself), otherwise INVALID_HANDLE_VALUE, which waits until
// running callbacks have finished.
HANDLE unregister_completion_event(DWORD calling_thread, DWORD callback_thread) noexcept;

template <class T>
class task_with_wait_object_base;

template <class F>
std::shared_ptr<task_with_wait_object_base<void>> create_wait_object_task(
    std::string name, std::shared_ptr<task_processor_ifc> processor, F callable);

template <>
class task_with_wait_object_base<void> : public task_with_value<void>, public wait_for_object_callback_ifc {
public:
    ~task_with_wait_object_base() override;

    // Makes the task, attaches it to the container (may be empty) and registers the wait
    // (once, WT_EXECUTEONLYONCE). Throws zel::exceptions::error when the registration fails;
    // an attached task is then cancelled first, so that it leaves the container.
    template <class F>
    static std::shared_ptr<task_with_wait_object_base> Register(const std::shared_ptr<task_container_ifc>& container,
                                                                std::shared_ptr<task_processor_ifc> processor,
                                                                HANDLE object, duration timeout, std::string name,
                                                                F callable) {
        std::shared_ptr<task_with_wait_object_base> task =
            create_wait_object_task(std::move(name), std::move(processor), std::move(callable));
        register_created(task, container, object, timeout);
        return task;
    }

    // wait_for_object_callback_ifc: runs the task here unless its wait was taken before; hands
    // the task back only when it ran it.
    void on_object_signalled(bool timed_out, std::shared_ptr<task_ifc>& task) final;

    // Takes the wait state (null from now on) and unregisters a registered wait; false when it
    // had been taken before.
    bool take_registered_wait();

    // What the callback saw: the timeout passed (rather than a signal), and its thread (0 before).
    bool timed_out() const noexcept { return timed_out_.load(); }
    DWORD callback_thread() const noexcept { return callback_thread_.load(); }
    // The registered wait; null before the registration and once taken.
    HANDLE registered_wait() const;

protected:
    task_with_wait_object_base(std::string name, std::shared_ptr<task_processor_ifc> processor);

    // Only a task whose wait this takes back is run by its cancel.
    void cancel_before_start() override;

private:
    static void register_created(const std::shared_ptr<task_with_wait_object_base>& task,
                                 const std::shared_ptr<task_container_ifc>& container, HANDLE object,
                                 duration timeout);
    void register_wait(HANDLE object, duration timeout);
    const void* own_address() const noexcept { return this; }

    mutable threading::critical_section wait_lock_;
    uint32_t check_word_ = wait_check_word_value;
    const void* wait_state_;
    std::atomic<bool> timed_out_{false};
    std::atomic<DWORD> callback_thread_{0};
    std::shared_ptr<task_processor_ifc> processor_;
};

template <class T, class F>
class task_with_wait_object_with_wait_result;

template <class F>
class task_with_wait_object_with_wait_result<void, F> final : public task_with_wait_object_base<void> {
public:
    task_with_wait_object_with_wait_result(std::string name, std::shared_ptr<task_processor_ifc> processor, F callable)
        : task_with_wait_object_base<void>(std::move(name), std::move(processor)), callable_(std::move(callable)) {}

private:
    void body() override {
        callable_();
        set_value();
    }

    F callable_;
};

template <class F>
std::shared_ptr<task_with_wait_object_base<void>> create_wait_object_task(
    std::string name, std::shared_ptr<task_processor_ifc> processor, F callable) {
    return std::make_shared<task_with_wait_object_with_wait_result<void, F>>(std::move(name), std::move(processor),
                                                                          std::move(callable));
}

} // namespace zel::tasklib::detail
