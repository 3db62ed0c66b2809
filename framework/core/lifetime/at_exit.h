// at_exit.h: the process-wide at-exit list of lifetime actions and the executable's own list
// that runs right after the main function returns.
//
// Lifetime objects register one node each; at exit the nodes run from the highest priority
// down (equal priorities: most recently registered first), so an object goes before the
// objects it depends on (log module 201000 after the modules that log, the process lifetime
// lock at 0 last).
//
//   zel::lifetime::register_at_exit_action(new my_node(201000));
//   zel::main::impl::push_at_exit_action([] { flush_everything(); });
#pragma once
#include <cstdint>
#include <functional>

namespace zel::lifetime {

// One node of the process-wide at-exit list; the list owns registered nodes and deletes each
// right after its action ran.
class at_exit_action_node_base {
public:
    virtual ~at_exit_action_node_base() = default;
    virtual uint32_t priority() const = 0;
    virtual void action() = 0;

    at_exit_action_node_base* next = nullptr;
};

// The minimum priority run for a host that unloads a module holding the framework.
inline constexpr uint32_t unload_minimum_priority = 100000;

// Adds a node (taking ownership). Priorities of 200,000 and above are also handed to the
// executable's on-exit callbacks, which run them right after the main function returns.
void register_at_exit_action(at_exit_action_node_base* node);

// Runs and deletes every node whose priority is at least minimum_priority, highest first.
// An action that throws is reported as an anomaly ("Atexit action throws exception!") and
// the run goes on. Meant for one thread at a time (the exit path); pushes may go on meanwhile.
void run_at_exit_actions(uint32_t minimum_priority);

// Registers this module's C runtime exit hooks once: at C runtime exit the remaining actions run
// (minimum 0), then the priority registry and the unload event go. The first registration
// calls it; a static initialiser may call it earlier to fix the hooks' place among the static
// destructors.
void install_runtime_hooks() noexcept;

// True once the at-exit actions have started to run.
bool is_unloading() noexcept;

// The manual-reset event that is set when the at-exit actions start to run (created on first
// use, already signalled when they have started). Throws zel::exceptions::error
// "Cannot create event".
void* unload_event();

} // namespace zel::lifetime

namespace zel::main::impl {

// Pushes an action on the executable's list that runs after the main function returns
// (actions run in reverse order of their pushes).
void push_at_exit_action(std::function<void()> action);

} // namespace zel::main::impl
