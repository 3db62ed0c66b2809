// event_subscription.h: event handlers that receive the event's data as JSON.
//
// An event's data reaches such a handler as JSON when it is a "json" value, or, with the
// routing parameter "custom_as_json", when it is the JSON envelope of a typed value that is
// itself a "json" value; other data does not call the handler. No data gives null JSON.
//
//   zel::event_routing::subscribe_json(subscriptions, "app.vova.initialized",
//       [this](const std::string& path, const Json::Value& data) { on_initialized(path, data); }, "");
#pragma once
#include "framework/core/modules/shared_handle_list.h"
#include "framework/event_routing/event_routing_ifc.h"

#include <json/value.h>

#include <functional>
#include <source_location>
#include <string>

namespace zel::event_routing {

using json_event_handler = std::function<void(const std::string& path, const Json::Value& data)>;

// The description itself, or "Module: " and the executable's path (UTF-8) when it is empty.
std::string subscriber_name(const std::string& description);

// The JSON to hand to a handler, filled into `value`; null when there is none to hand on.
const Json::Value* event_data_as_json(const data_ptr& data, const routing_parameters& params, Json::Value& value);

// Registers the handler on the main event routing and keeps the registration in the list. The
// description defaults to the subscribing statement's source position.
void subscribe_json(mi::shared_handle_list& subscriptions, const std::string& path, json_event_handler handler,
                    const std::string& description = {},
                    const std::source_location& where = std::source_location::current());

} // namespace zel::event_routing
