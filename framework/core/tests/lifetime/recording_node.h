// recording_node.h: an at-exit node for tests that runs a callable.
//
//   list.push(new recording_node(201000, [&] { order.push_back(201000); }));
#pragma once
#include "framework/core/lifetime/at_exit.h"

#include <functional>

namespace zel::test_support {

class recording_node final : public lifetime::at_exit_action_node_base {
public:
    recording_node(uint32_t priority, std::function<void()> action) : priority_(priority), action_(std::move(action)) {}

    uint32_t priority() const override { return priority_; }
    void action() override { action_(); }

private:
    uint32_t priority_;
    std::function<void()> action_;
};

} // namespace zel::test_support
