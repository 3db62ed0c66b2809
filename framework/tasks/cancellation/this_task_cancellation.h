// this_task_cancellation.h: the current-task object, the stack of runnables of every thread.
//
// For each thread the process keeps the stack of cancellation objects the thread is running:
// a framework thread, the task it runs, a task run inline inside that task. Code deep inside a
// task never holds its task; it asks this object whether its work is cancelled (any object of
// the stack), registers callbacks on the whole stack, or sleeps so that a cancellation cuts the
// sleep short. Runnables push themselves before their body and pop after it; only the owning
// thread changes its stack. The object is built on first use and never destroyed: a task that
// ignores its cancellation may still run after the exit's budgets. Most code uses the
// functions of this_task.h instead.
//
//   auto& current = zel::tasklib::this_task_cancellation_instance();
//   if (current.is_cancelled()) return;
#pragma once
#include "framework/tasks/cancellation/cancellation.h"
#include "framework/tasks/cancellation/sleep_ifc.h"

#include <vector>

#include <windows.h>

namespace zel::tasklib {

class this_task_cancellation_ifc : public versioned_ifc {
public:
    // The id tasks ask for; the object answers two older ids of the same interface as well.
    // {1FE2FCB4-59D1-47F0-8ABD-EB4A02DD6BE0}
    static constexpr GUID id = {0x1FE2FCB4, 0x59D1, 0x47F0, {0x8A, 0xBD, 0xEB, 0x4A, 0x02, 0xDD, 0x6B, 0xE0}};
    // {9D0C5CD1-ABCA-42E8-A863-6AB2DEE80EB4}
    static constexpr GUID id_first = {0x9D0C5CD1, 0xABCA, 0x42E8, {0xA8, 0x63, 0x6A, 0xB2, 0xDE, 0xE8, 0x0E, 0xB4}};
    // {97CCB008-B6D1-4424-8B86-318CDF24FF5A}
    static constexpr GUID id_third = {0x97CCB008, 0xB6D1, 0x4424, {0x8B, 0x86, 0x31, 0x8C, 0xDF, 0x24, 0xFF, 0x5A}};

    virtual void push(cancellation_ifc* object) = 0;
    // Removes the innermost object (nothing on an empty stack).
    virtual void pop() noexcept = 0;
    virtual cancellation_ifc* outermost() = 0;
    virtual cancellation_ifc* innermost() = 0;
    virtual bool in_task() = 0;
    // True when any object of the calling thread's stack is cancelled.
    virtual bool is_cancelled() = 0;
    // The innermost object's cancel, or false without a stack.
    virtual bool cancel_innermost() = 0;
    // Registers the callback on every object of the stack, bottom first, and returns them.
    virtual std::vector<cancellation_ifc*> register_on_stack(cancellation_callback* callback) = 0;
    virtual void unregister_from_stack(cancellation_callback* callback) = 0;
    // Sleeps through the stack's thread (cut short by cancellation and wake) or, outside a
    // framework thread, plainly; true when the stack is cancelled.
    virtual bool sleep(DWORD milliseconds) = 0;
    // The first object of the stack, from the bottom, that has a sleep interface, or null.
    virtual sleep_ifc* sleep_interface() = 0;
    virtual bool contains(cancellation_ifc* object) = 0;
};

// The process's current-task object (created on first use).
this_task_cancellation_ifc& this_task_cancellation_instance();

} // namespace zel::tasklib
