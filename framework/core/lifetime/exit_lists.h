// exit_lists.h: the executable's own two at-exit lists.
//
// List A runs last of all at C runtime exit: it is registered with the runtime before any
// static initialiser runs, so it comes after every static destructor. List B runs right after
// the program's main function returns, before the runtime's exit begins (the program entry of
// program_entry.h runs it). Both run their actions in reverse order of the pushes; a failing
// action never stops the list.
//
//   zel::main::impl::push_at_exit_action([] { close_everything(); });   // on list B
#pragma once
#include "framework/core/lifetime/at_exit.h"
#include "framework/core/exceptions/exceptions.h"

#include <atomic>
#include <exception>
#include <functional>

namespace zel::main::impl {

class at_exit_action_node {
public:
    // Stands for an action that threw a std::exception; carries that exception.
    class action_failed_exception : public exceptions::fatal {
    public:
        // Captures the exception in flight (std::current_exception).
        action_failed_exception();
        const std::exception_ptr& inner() const noexcept { return inner_; }

    private:
        std::exception_ptr inner_;
    };

    explicit at_exit_action_node(std::function<void()> action) : action(std::move(action)) {}

    std::function<void()> action;
    at_exit_action_node* next = nullptr;
};

class at_exit_action_list {
public:
    constexpr at_exit_action_list() noexcept = default;
    at_exit_action_list(const at_exit_action_list&) = delete;
    at_exit_action_list& operator=(const at_exit_action_list&) = delete;

    // Any thread, lock-free.
    void push(std::function<void()> action);

    // Runs and deletes the nodes, newest first, until the list is empty (also of nodes pushed
    // meanwhile). An empty action counts as one that throws std::bad_function_call.
    void run() noexcept;

private:
    std::atomic<at_exit_action_node*> head_{nullptr};
};

// List A: registered with the C runtime before the static initialisers; nothing in the
// framework adds to it.
at_exit_action_list& before_initialisers_list() noexcept;

// List B: run by the program entry right after the main function returns.
at_exit_action_list& after_main_list() noexcept;

} // namespace zel::main::impl
