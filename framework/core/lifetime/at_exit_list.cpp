// at_exit_list.cpp: the lock-free list of lifetime at-exit actions (see at_exit_list.h).
#include "framework/core/lifetime/at_exit_list.h"

#include "framework/core/exceptions/anomaly.h"

#include <exception>

namespace zel::lifetime::impl {

void at_exit_list::push(at_exit_action_node_base* node) noexcept {
    at_exit_action_node_base* observed = head_.load();
    do {
        node->next = observed;
    } while (!head_.compare_exchange_weak(observed, node));
}

void at_exit_list::run(uint32_t minimum_priority) noexcept {
    while (at_exit_action_node_base* node = take_highest(minimum_priority)) {
        run_reporting_failures(*node);
        delete node;
    }
}

at_exit_action_node_base* at_exit_list::take_highest(uint32_t minimum_priority) noexcept {
    at_exit_action_node_base* const head = head_.load();
    if (head == nullptr) {
        return nullptr;
    }
    // Strictly greater: among equal priorities the node nearest the head (the newest) wins.
    at_exit_action_node_base* best = head;
    at_exit_action_node_base* before_best = nullptr;
    uint32_t best_priority = head->priority();
    for (at_exit_action_node_base *previous = head, *node = head->next; node != nullptr;
         previous = node, node = node->next) {
        const uint32_t priority = node->priority();
        if (priority > best_priority) {
            best = node;
            before_best = previous;
            best_priority = priority;
        }
    }
    if (best_priority < minimum_priority) {
        return nullptr;
    }
    if (before_best != nullptr) {
        // Pushes only ever change the head, so links behind it are ours to edit.
        before_best->next = best->next;
        return best;
    }
    at_exit_action_node_base* expected = best;
    if (!head_.compare_exchange_strong(expected, best->next)) {
        // Nodes were pushed meanwhile: the best node now sits behind them.
        at_exit_action_node_base* previous = expected;
        while (previous->next != best) {
            previous = previous->next;
        }
        previous->next = best->next;
    }
    return best;
}

void report_failed_action(const void* exception) noexcept {
    static constexpr char text[] = "Atexit action throws exception!";
    static_assert(sizeof text - 1 == 31);
    main::raise_anomaly({sizeof text - 1, reinterpret_cast<uintptr_t>(text), reinterpret_cast<uintptr_t>(exception)});
}

void run_reporting_failures(at_exit_action_node_base& node) noexcept {
    try {
        node.action();
    } catch (const std::exception& failure) {
        report_failed_action(&failure);
    } catch (...) {
        // Not a std::exception (a cancellation, for one): reported all the same, and the
        // exit goes on instead of terminating.
        report_failed_action(nullptr);
    }
}

} // namespace zel::lifetime::impl
