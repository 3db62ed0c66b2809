// at_exit_list.h: the lock-free list that holds the lifetime at-exit actions of one module.
//
// Any thread pushes (a compare-and-swap on the head); one thread at a time runs the list,
// taking the node of the highest priority each time (ties: the most recently pushed), so
// objects go before the objects they depend on. Nodes pushed while a run is going on are
// picked up by it when their priority is high enough. An action that throws is reported as
// the anomaly "Atexit action throws exception!" and the run goes on.
//
//   zel::lifetime::impl::at_exit_list list;
//   list.push(new my_node(201000));
//   list.run(100000);   // runs and deletes the nodes of priority 100000 and above
#pragma once
#include "framework/core/lifetime/at_exit.h"

#include <atomic>
#include <cstdint>

namespace zel::lifetime::impl {

class at_exit_list {
public:
    constexpr at_exit_list() noexcept = default;
    at_exit_list(const at_exit_list&) = delete;
    at_exit_list& operator=(const at_exit_list&) = delete;

    // Takes ownership of the node.
    void push(at_exit_action_node_base* node) noexcept;

    // Runs and deletes every node of priority minimum_priority or above, highest first.
    void run(uint32_t minimum_priority) noexcept;

    // The most recently pushed node still in the list (its next pointers lead to the older ones).
    at_exit_action_node_base* head() const noexcept { return head_.load(); }

private:
    // Unlinks and returns the node to run next, or null when none has the minimum priority.
    at_exit_action_node_base* take_highest(uint32_t minimum_priority) noexcept;

    std::atomic<at_exit_action_node_base*> head_{nullptr};
};

// Reports a failed at-exit action as the anomaly 0x60AA0004 with the arguments 31,
// "Atexit action throws exception!" and the address of the exception (null when it was not
// a std::exception).
void report_failed_action(const void* exception) noexcept;

// Runs one action; anything it throws is reported and contained.
void run_reporting_failures(at_exit_action_node_base& node) noexcept;

} // namespace zel::lifetime::impl
