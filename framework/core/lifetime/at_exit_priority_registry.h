// at_exit_priority_registry.h: hands the high at-exit priorities of one module to the
// process-wide on-exit callbacks.
//
// Every distinct priority of 200,000 or more is registered once with the on-exit service
// (priority minus 200,000) and kept in the registered list. Each callback the service runs
// takes the highest priority left and runs this module's at-exit actions down to it, so across
// all modules of a process the high priorities run in one global order right after the main
// function returns. A hand-over that fails (the service is not there yet) stays pending and is
// retried at the next registration. The service's connection handles are kept until the last
// registered priority has run.
//
//   at_exit_priority_registry registry(hand_over, [](uint32_t minimum) { run_at_exit_actions(minimum); });
//   registry.note_registration(201000);   // after pushing a node of that priority
#pragma once
#include "framework/core/lifetime/critical_section.h"
#include "framework/core/lifetime/on_exit_registration.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace zel::lifetime::impl {

inline constexpr uint32_t first_handed_over_priority = 200000;

class at_exit_priority_registry {
public:
    using connection = std::shared_ptr<storage::callback_cookie_wrapper>;
    // Registers the callback with the on-exit service at the given priority; an empty result
    // (or a thrown exception) means the service is not available.
    using hand_over_fn = std::function<connection(uint32_t on_exit_priority, std::function<void()> callback)>;
    using run_actions_fn = std::function<void(uint32_t minimum_priority)>;

    at_exit_priority_registry(hand_over_fn hand_over, run_actions_fn run_actions);
    at_exit_priority_registry(const at_exit_priority_registry&) = delete;
    at_exit_priority_registry& operator=(const at_exit_priority_registry&) = delete;

    // Called after a node of this priority was pushed; never throws.
    void note_registration(uint32_t priority) noexcept;

    // The on-exit callback: runs the actions down to the highest priority left.
    void run_next_priority();

    std::vector<uint32_t> registered_priorities() const;
    std::vector<uint32_t> pending_priorities() const;
    size_t connection_count() const;

private:
    // Under the lock. False when the service refused; the priority is then pending.
    bool hand_over(uint32_t priority);
    void retry_pending();

    hand_over_fn hand_over_;
    run_actions_fn run_actions_;
    mutable threading::critical_section lock_;
    std::vector<uint32_t> registered_;
    std::vector<uint32_t> pending_;
    std::vector<connection> connections_;
};

} // namespace zel::lifetime::impl
