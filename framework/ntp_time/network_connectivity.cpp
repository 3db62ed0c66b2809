// network_connectivity.cpp: the connectivity levels the time module waits for.
#include "framework/ntp_time/network_connectivity.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/log/log_client.h"
#include "framework/event_routing/event_routing_module.h"
#include "framework/ntp_time/event_subscription.h"

#include <algorithm>
#include <limits>

namespace zel::ntp_time::detail {

namespace {

constexpr auto tag = log::make_tag("ntp_time");
constexpr const char* connectivity_request = "app.vova.global.get_connectivity";

} // namespace

uint32_t connectivity_level(const Json::Value& member) noexcept {
    // asUInt throws for numbers out of range, reals past the largest level included: a level
    // from another component must not break the time module's construction for the rest of the
    // process.
    if (!member.isNumeric()) {
        return 0;
    }
    // The range is checked as a double before asUInt runs: 500.9 becomes 500, while -1, 4294967296
    // and NaN (which fails both comparisons) become 0.
    const double number = member.asDouble();
    return number >= 0 && number <= std::numeric_limits<uint32_t>::max() ? member.asUInt() : 0;
}

NetworkConnectivity::NetworkConnectivity() {
    // set_levels runs only after a usable answer, so a failed request leaves the initial levels
    // untouched. Only exceptions::error is swallowed here.
    try {
        ask_for_levels();
    } catch (const exceptions::error&) {
        // Nobody answers: the levels stay as they are.
    }
    log_connectivity();
    event_routing::subscribe_json(subscriptions_, "app.vova.initialized",
                                  [this](const std::string&, const Json::Value&) { on_initialized(); });
    event_routing::subscribe_json(subscriptions_, "app.vova.global.connectivity_changed",
                                  [this](const std::string&, const Json::Value& data) { on_connectivity_changed(data); });
}

// The explicit clear matters because members are destroyed in reverse order: without it callback_
// and callback_lock_ would go before subscriptions_, while handlers that use them were still
// registered.
NetworkConnectivity::~NetworkConnectivity() {
    set_callback(nullptr);
    subscriptions_.clear();
}

// One family is enough: levels 500 and 0 give 500. The two loads are separate, so a concurrent
// set_levels may be seen half done.
uint32_t NetworkConnectivity::connectivity() const noexcept {
    return std::max(ipv4_level(), ipv6_level());
}

// tell_callback holds the same lock while it calls, which is what makes this wait. The callback
// must therefore not call set_callback itself, as the mutex is not recursive.
void NetworkConnectivity::set_callback(callback changed) {
    const std::lock_guard guard(callback_lock_);
    callback_ = std::move(changed);
}

bool NetworkConnectivity::ask_for_levels() {
    Json::Value reply;
    Json::Value error;
    // The object check also protects set_levels: looking up a key in a string or number throws in
    // JsonCpp, and set_levels is noexcept, so that would end the process.
    if (!event_routing::request_json(connectivity_request, Json::Value(), reply, error) || !reply.isObject()) {
        return false;
    }
    set_levels(reply);
    return true;
}

// A missing member reads as null, which connectivity_level turns into 0: {"ipv4": 500} stores 500
// and 0.
void NetworkConnectivity::set_levels(const Json::Value& levels) noexcept {
    ipv4_level_.store(connectivity_level(levels["ipv4"]));
    ipv6_level_.store(connectivity_level(levels["ipv6"]));
}

void NetworkConnectivity::log_connectivity() const {
    log::make_log_line(log::level::debug, tag) << "Internet connectivity: " << std::to_string(connectivity());
}

// The level is read at the time of the call, so it can already be newer than the event that led
// here.
void NetworkConnectivity::tell_callback() {
    const std::lock_guard guard(callback_lock_);
    if (callback_) {
        callback_(connectivity());
    }
}

void NetworkConnectivity::on_initialized() {
    // The try block covers the callback too: an exceptions::error it throws is logged and does not
    // reach the event routing. Without an answer the levels stay and the callback is not called.
    try {
        if (ask_for_levels()) {
            tell_callback();
        }
    } catch (const exceptions::error& e) {
        log::write_exception_line(tag, e);
    }
    log_connectivity();
}

void NetworkConnectivity::on_connectivity_changed(const Json::Value& data) {
    // find takes the key as a begin and end pointer, and "connectivity" has 12 characters. It
    // gives null for an absent member.
    const Json::Value* levels = data.isObject() ? data.find("connectivity", "connectivity" + 12) : nullptr;
    if (levels != nullptr && levels->isObject()) {
        set_levels(*levels);
    } else {
        // Unlike an unanswered request, an event without usable levels resets them:
        // {"connectivity": 500} is not an object there and gives 0 for both.
        ipv4_level_.store(0);
        ipv6_level_.store(0);
    }
    log_connectivity();
    tell_callback();
}

} // namespace zel::ntp_time::detail
