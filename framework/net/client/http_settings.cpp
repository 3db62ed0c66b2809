// http_settings.cpp: the settings records and their process-wide default slots.
#include "framework/net/client/http_settings.h"

#include "framework/core/lifetime/lifetime_object.h"
#include "framework/tasks/sync/global_lock.h"

#include <atomic>

namespace zel::net {

namespace {

// Keeps one replaceable default object per settings type, which the constructors copy over the
// in-class initial values. A new default reaches objects built afterwards; existing ones keep what
// they copied. The HTTP slot is accessed under the global lock, the proxy slot through the
// shared_ptr atomics, and a slot's readers and writers must use the same means.
constexpr uint32_t default_slot_priority = 10;

template <class Settings>
struct default_slot {
    std::shared_ptr<const Settings> settings;
};

default_slot<HttpSettings>& http_slot() {
    static constinit lifetime::lifetime_object<default_slot<HttpSettings>, default_slot_priority> holder;
    return holder.access();
}

default_slot<ProxySettings>& proxy_slot() {
    static constinit lifetime::lifetime_object<default_slot<ProxySettings>, default_slot_priority> holder;
    return holder.access();
}

} // namespace

HttpSettings::HttpSettings() {
    // Copy assignment, not construction: the default object is not asked again.
    if (const auto defaults = tasklib::copy_under_global_lock(http_slot().settings)) {
        *this = *defaults;
    }
}

ProxySettings::ProxySettings() {
    if (const auto defaults = std::atomic_load(&proxy_slot().settings)) {
        *this = *defaults;
    }
}

void set_default_http_settings(std::shared_ptr<const HttpSettings> settings) {
    // The replaced object stays alive in previous, so if this was its last reference it is
    // destroyed after the exchange has released the lock.
    const auto previous = tasklib::exchange_under_global_lock(http_slot().settings, std::move(settings));
}

void set_default_proxy_settings(std::shared_ptr<const ProxySettings> settings) {
    std::atomic_store(&proxy_slot().settings, std::move(settings));
}

} // namespace zel::net
