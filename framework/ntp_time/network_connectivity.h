// network_connectivity.h: the connectivity levels the time module waits for.
//
// Another component of the process may answer the request "app.vova.global.get_connectivity"
// ({"ipv4": N, "ipv6": N}) and raise "app.vova.initialized" and
// "app.vova.global.connectivity_changed" ({"connectivity": {"ipv4": N, "ipv6": N}}). The
// object asks once at construction, follows both events and tells every change to its
// callback. Nobody answering leaves both levels at 500, the one level that lets the time
// module synchronise. A level that is not a number from 0 to 4294967295 counts as 0. Log tag
// "ntp_time".
//
//   zel::ntp_time::detail::NetworkConnectivity connectivity;
//   connectivity.set_callback([](uint32_t level) { ... });
//   if (connectivity.connectivity() == 500) { ... }
#pragma once
#include "framework/core/modules/shared_handle_list.h"

#include <json/value.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace zel::ntp_time::detail {

inline constexpr uint32_t connectivity_online = 500;

class NetworkConnectivity {
public:
    using callback = std::function<void(uint32_t connectivity)>;

    NetworkConnectivity();
    // Ends the callback (waiting for a running call), then the subscriptions.
    ~NetworkConnectivity();
    NetworkConnectivity(const NetworkConnectivity&) = delete;
    NetworkConnectivity& operator=(const NetworkConnectivity&) = delete;

    uint32_t ipv4_level() const noexcept { return ipv4_level_.load(); }
    uint32_t ipv6_level() const noexcept { return ipv6_level_.load(); }
    // The greater of the two levels.
    uint32_t connectivity() const noexcept;

    // Empty ends the calls; returns once no call of the previous callback runs.
    void set_callback(callback changed);

private:
    // Asks for the levels; true when an answer set them.
    bool ask_for_levels();
    void set_levels(const Json::Value& levels) noexcept;
    void log_connectivity() const;
    void tell_callback();
    void on_initialized();
    void on_connectivity_changed(const Json::Value& data);

    std::atomic<uint32_t> ipv4_level_{connectivity_online};
    std::atomic<uint32_t> ipv6_level_{connectivity_online};
    mi::shared_handle_list subscriptions_;
    std::mutex callback_lock_;
    callback callback_;
};

// The level a member gives: a number from 0 to 4294967295 (reals truncated), else 0.
uint32_t connectivity_level(const Json::Value& member) noexcept;

} // namespace zel::ntp_time::detail
