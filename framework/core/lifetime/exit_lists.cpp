// exit_lists.cpp: the executable's own at-exit lists (see exit_lists.h).
#include "framework/core/lifetime/exit_lists.h"

#include "framework/core/lifetime/at_exit_list.h"

#include <cstdlib>

namespace zel::main::impl {

namespace {

constinit at_exit_action_list list_a;
constinit at_exit_action_list list_b;

void run_one(at_exit_action_node& node) noexcept {
    try {
        try {
            node.action();
        } catch (const std::exception&) {
            throw at_exit_action_node::action_failed_exception();
        }
    } catch (const at_exit_action_node::action_failed_exception&) {
        // Dropped on purpose: the remaining actions must still run.
    } catch (...) {
        // Not a std::exception (a cancellation, for one): reported, and the list goes on
        // instead of terminating the process inside a runtime exit callback.
        lifetime::impl::report_failed_action(nullptr);
    }
}

void __cdecl run_list_a() noexcept {
    list_a.run();
}

// Priority 101 runs before every ordinary static initialiser, so list A is the runtime's first
// registration and therefore its last exit callback.
[[gnu::constructor(101)]] void register_list_a() {
    std::atexit(&run_list_a);
}

} // namespace

at_exit_action_node::action_failed_exception::action_failed_exception()
    : fatal("zel::main::impl::at_exit_action_node::action_failed_exception::action_failed_exception: "
            "atexit action throws exception!"),
      inner_(std::current_exception()) {}

void at_exit_action_list::push(std::function<void()> action) {
    auto* node = new at_exit_action_node(std::move(action));
    at_exit_action_node* observed = head_.load();
    do {
        node->next = observed;
    } while (!head_.compare_exchange_weak(observed, node));
}

void at_exit_action_list::run() noexcept {
    at_exit_action_node* node = head_.load();
    while (node != nullptr) {
        if (!head_.compare_exchange_weak(node, node->next)) {
            continue; // node now holds the new head
        }
        run_one(*node);
        delete node;
        node = head_.load();
    }
}

at_exit_action_list& before_initialisers_list() noexcept {
    return list_a;
}

at_exit_action_list& after_main_list() noexcept {
    return list_b;
}

void push_at_exit_action(std::function<void()> action) {
    list_b.push(std::move(action));
}

} // namespace zel::main::impl
