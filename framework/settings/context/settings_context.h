// settings_context.h: zel::settings::SettingsContext, what the settings layer's pieces share
// with the object that owns them: the storage registry, the product plug-in, the change event
// handed to the settings ini file's storage, the store-access trace switch, and the way to
// subscribe to a named in-process event (event routing, once the owner wires it in).
//
// The owner (the settings module, module/settings_module.cpp) creates one, loads the plug-in,
// and fills the rest before it creates the store locations and the store access. Nothing checks
// the wiring, and each piece left out fails silently, so the owner must, in this order:
//   1. set `change_event` before it builds the store paths (VelmoraStorePaths): they hand it to
//      the settings ini file's storage when they register that storage, and never again;
//   2. set `subscribe_event` (event routing's subscription) before it creates the PropertyCache:
//      the cache subscribes to "app.tallowin.Update.Done" in its constructor, and without it the
//      cache is never cleared when the product's rules change;
//   3. switch its MarshallingRouting on (SetEffectiveMarshalling(true)) when marshalling is
//      effective for the process: the routing starts off, and every operation then stays local
//      although the product plug-in offers a client.
//
//   zel::settings::SettingsContext context;
//   context.plugin.Load();
//   zel::settings::VelmoraStorePaths locations(context);
#pragma once
#include "framework/settings/accessor/settings_accessor.h"
#include "framework/settings/plugin/product_plugin.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include <windows.h>

namespace zel::settings {

// Releasing the registration ends the subscription.
using EventRegistration = std::shared_ptr<void>;
using EventSubscriber = std::function<EventRegistration(const std::string& event_name, std::function<void()> handler)>;

struct SettingsContext {
    settings_accessor::SettingsAccessor accessor;
    ProductPlugin plugin;
    // Not owned; signalled when the settings ini file changes. May be null.
    HANDLE change_event = nullptr;
    std::atomic<bool> store_access_trace{false};
    // Empty while no event routing is wired in: nothing is then subscribed.
    EventSubscriber subscribe_event;
};

} // namespace zel::settings
