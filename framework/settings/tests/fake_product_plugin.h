// fake_product_plugin.h: a product plug-in for the tests. Publishing it puts its load and unload
// functions into the settings configuration; its marshalling client records the calls it gets
// and answers with a fixed code, or fails like a broken transport.
#pragma once
#include "framework/settings/access/marshalling_routing.h"

#include <atomic>
#include <string>

namespace zel::test_support {

struct fake_plugin_state {
    std::atomic<int> loads{0};
    std::atomic<int> unloads{0};
    std::atomic<int> client_calls{0};
    std::atomic<int> removes{0};
    std::atomic<bool> transport_fails{false};
    std::atomic<bool> offer_client{true};
};

fake_plugin_state& fake_plugin();

// Publishes the fake's functions (and resets its state).
void publish_fake_plugin();
// Removes them from the configuration.
void withdraw_fake_plugin();

// What the fake client answers to reads: 0 and these values.
inline constexpr std::int32_t fake_client_number = 4242;
inline constexpr const wchar_t* fake_client_text = L"from the service";

} // namespace zel::test_support
