// connectivity_test_support.h: the tests play the component that knows the connectivity.
#pragma once
#include "framework/event_routing/event_routing_module.h"
#include "framework/serialization/data_factory.h"

#include <json/value.h>

#include <memory>
#include <string>

namespace zel::ntp_time::test {

// Answers "app.vova.global.get_connectivity" with the reply while it lives.
inline std::shared_ptr<tasklib::keep_registered> answer_connectivity(const Json::Value& reply) {
    // The handler holds its own copy of the reply, so the caller's value may change or go away
    // while the registration lives.
    return event_routing::get_request_routing()->RegisterHandler(
        "app.vova.global.get_connectivity", 0,
        [reply](const std::string&, const event_routing::data_ptr&, event_routing::data_holder_ptr& answer,
                event_routing::data_holder_ptr&, const event_routing::routing_parameters&) {
            answer = serialization::make_json_data(reply);
            return true;
        },
        "connectivity test component");
}

// Both keys are always written, so a case with a missing level has to bring its own JSON. The
// signed 64-bit parameters also admit values outside the uint32_t range, such as -1.
inline Json::Value levels(int64_t ipv4, int64_t ipv6) {
    Json::Value value(Json::objectValue);
    value["ipv4"] = Json::Int64(ipv4);
    value["ipv6"] = Json::Int64(ipv6);
    return value;
}

// Raises the event and returns once every handler has had it.
inline void raise_and_wait(const std::string& path, const event_routing::data_ptr& data,
                           event_routing::routing_parameters params = {}) {
    // Set on the by-value copy: the caller's other parameters are kept, its map stays as it was,
    // and a synchronous value it brought along is overwritten.
    params[event_routing::param_names::synchronous].number = -1;
    event_routing::fire_event(path, data, params);
}

// Puts the levels one step down, as the event carries them: levels(500, 0) is sent as
// {"connectivity": {"ipv4": 500, "ipv6": 0}}.
inline void raise_connectivity_changed(const Json::Value& connectivity) {
    Json::Value data(Json::objectValue);
    data["connectivity"] = connectivity;
    raise_and_wait("app.vova.global.connectivity_changed", serialization::make_json_data(data));
}

} // namespace zel::ntp_time::test
