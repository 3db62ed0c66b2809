// this_task_cancellation.cpp: the current-task object (see this_task_cancellation.h).
#include "framework/tasks/cancellation/this_task_cancellation.h"

#include "framework/core/lifetime/critical_section.h"

#include <algorithm>
#include <map>

namespace zel::tasklib {

namespace {

// Keeps one stack of cancellation objects per thread id in a map and answers questions about the
// calling thread from its own entry. The lock protects the map's structure; a stack's contents are
// touched only by its own thread, so they are read and changed outside the lock. push creates the
// entry and pop erases it when it empties, so pushes and pops must pair up on the same thread.
// Queries, registrations and sleeps all start from own_stack and treat a missing entry as no task.
class this_task_cancellation final : public this_task_cancellation_ifc {
public:
    versioned_ifc* query(const GUID& asked) noexcept override {
        if (same_id(asked, id) || same_id(asked, id_first) || same_id(asked, id_third) ||
            same_id(asked, versioned_ifc::id)) {
            return this;
        }
        return nullptr;
    }

    void push(cancellation_ifc* object) override {
        std::vector<cancellation_ifc*>* stack = nullptr;
        {
            const sync::critical_section_lock guard(lock_);
            // Map nodes stay where they are when other threads insert or erase their own entries,
            // so this pointer stays good after the lock is left.
            stack = &stacks_[GetCurrentThreadId()];
        }
        stack->push_back(object);
    }

    void pop() noexcept override {
        const sync::critical_section_lock guard(lock_);
        const auto found = stacks_.find(GetCurrentThreadId());
        // A push_back that throws leaves an empty stack in the map, so an entry alone does not
        // prove that there is an object to remove.
        if (found == stacks_.end() || found->second.empty()) {
            return;
        }
        found->second.pop_back();
        if (found->second.empty()) {
            // Windows reuses thread ids, so the emptied entry is dropped rather than left for a
            // later thread with the same id.
            stacks_.erase(found);
        }
    }

    cancellation_ifc* outermost() override {
        const auto* stack = own_stack();
        return stack == nullptr || stack->empty() ? nullptr : stack->front();
    }

    cancellation_ifc* innermost() override {
        const auto* stack = own_stack();
        return stack == nullptr || stack->empty() ? nullptr : stack->back();
    }

    bool in_task() override {
        const auto* stack = own_stack();
        return stack != nullptr && !stack->empty();
    }

    bool is_cancelled() override {
        const auto* stack = own_stack();
        return stack != nullptr &&
               std::any_of(stack->begin(), stack->end(), [](cancellation_ifc* o) { return o->is_cancelled(); });
    }

    bool cancel_innermost() override {
        cancellation_ifc* object = innermost();
        // False has two meanings: there was no object, or this very call cancelled it. True means
        // it had been cancelled before.
        return object != nullptr && object->cancel();
    }

    std::vector<cancellation_ifc*> register_on_stack(cancellation_callback* callback) override {
        const auto* stack = own_stack();
        if (stack == nullptr) {
            return {};
        }
        std::vector<cancellation_ifc*> registered;
        // With the room reserved, push_back cannot throw after a successful registration, so
        // registered lists every object that the rollback must undo.
        registered.reserve(stack->size());
        try {
            for (cancellation_ifc* object : *stack) {
                object->register_callback(callback);
                registered.push_back(object);
            }
        } catch (...) {
            // If the third of three objects throws, the first two are unregistered here and the
            // caller is left with no partial registration.
            for (cancellation_ifc* object : registered) {
                object->unregister_callback(callback);
            }
            throw;
        }
        return registered;
    }

    void unregister_from_stack(cancellation_callback* callback) override {
        if (const auto* stack = own_stack()) {
            for (cancellation_ifc* object : *stack) {
                object->unregister_callback(callback);
            }
        }
    }

    bool sleep(DWORD milliseconds) override {
        // Asked before sleeping, so that work already cancelled does not start a sleep at all.
        if (is_cancelled()) {
            return true;
        }
        if (sleep_ifc* sleeper = sleep_interface()) {
            // The sleeper's own answer is dropped and the whole stack is asked again. A plain wake
            // therefore ends the sleep early and still returns false.
            sleeper->sleep(milliseconds);
            return is_cancelled();
        }
        Sleep(milliseconds);
        return false;
    }

    sleep_ifc* sleep_interface() override {
        if (const auto* stack = own_stack()) {
            for (cancellation_ifc* object : *stack) {
                // The search runs from the bottom, so when several objects offer the interface the
                // outermost one is used.
                if (sleep_ifc* sleeper = query_interface<sleep_ifc>(object)) {
                    return sleeper;
                }
            }
        }
        return nullptr;
    }

    bool contains(cancellation_ifc* object) override {
        const auto* stack = own_stack();
        return stack != nullptr && std::find(stack->begin(), stack->end(), object) != stack->end();
    }

private:
    // The calling thread's stack, or null. Only the calling thread changes or erases it, so
    // it may be read after the map's lock is left.
    const std::vector<cancellation_ifc*>* own_stack() {
        const sync::critical_section_lock guard(lock_);
        const auto found = stacks_.find(GetCurrentThreadId());
        return found == stacks_.end() ? nullptr : &found->second;
    }

    threading::critical_section lock_;
    std::map<DWORD, std::vector<cancellation_ifc*>> stacks_;
};

} // namespace

this_task_cancellation_ifc& this_task_cancellation_instance() {
    // Never destroyed: a task that ignored its cancellation may go on after the exit's budgets
    // and still ask, push and pop.
    static this_task_cancellation* const instance = new this_task_cancellation;
    return *instance;
}

} // namespace zel::tasklib
