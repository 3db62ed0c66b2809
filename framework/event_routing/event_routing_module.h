// event_routing_module.h: the event-routing module and the functions its clients call.
//
// The module (at-exit priority 201007) hands out the main event routing, named event
// routings (each an independent routing object), request and snowball routing and the
// in-window-procedure handling of windows; it turns routing parameters into bytes and back,
// makes process-unique names and message numbers, and answers the request
// "event_routing.enumerate_handlers". The client functions reach it through the module system
// and check the interface versions once per process.
//
//   auto cookie = zel::event_routing::get_event_routing()->RegisterHandler(nullptr, "app.x", handler, "me");
//   zel::event_routing::fire_event("app.x", zel::serialization::make_string_data("hello"));
//   Json::Value reply, error;
//   zel::event_routing::request_json("app.status", Json::Value(Json::arrayValue), reply, error);
#pragma once
#include "framework/core/modules/module_table.h"
#include "framework/event_routing/event_routing_ifc.h"
#include "framework/event_routing/in_wnd_proc_ifc.h"
#include "framework/event_routing/request_routing_ifc.h"
#include "framework/event_routing/snowball_routing_ifc.h"

#include <json/value.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zel::event_routing {

inline constexpr uint32_t event_routing_module_priority = 201007;

class IModule : public mi::versioned_interface<ModuleInterfaceBase, 16> {
public:
    virtual std::shared_ptr<IEventRouting> GetEventRouting() = 0;
    // The routing object of that name (exact comparison), created on the first request.
    virtual std::shared_ptr<IEventRouting> GetNamedEventRouting(const std::string& name) = 0;
    virtual std::shared_ptr<IRequestRouting> GetRequestRouting() = 0;
    virtual std::shared_ptr<ISnowballRouting> GetSnowballRouting() = 0;
    virtual std::shared_ptr<IInWndProcHandling> GetInWndProcHandling(HWND window) = 0;
    virtual std::vector<uint8_t> SerializeRoutingParameters(const routing_parameters& params) = 0;
    virtual routing_parameters DeserializeRoutingParameters(const uint8_t* bytes, uint32_t size) = 0;
    // prefix + "ADD3D808-347A-4DF5-B2E8-C234DA07DCEC-" + a number counted per module object.
    virtual std::string MakeUniqueName(const std::string& prefix) = 0;
    virtual int32_t NextEventMessageId() = 0;
    virtual int32_t NextRequestMessageId() = 0;
    virtual int32_t NextSnowballMessageId() = 0;
};

// The module, brought up on first use, version-checked once per process.
std::shared_ptr<IModule> get_event_routing_module();
// The module's routing objects, each version-checked once per process.
std::shared_ptr<IEventRouting> get_event_routing();
std::shared_ptr<IRequestRouting> get_request_routing();
std::shared_ptr<ISnowballRouting> get_snowball_routing();

// Raises an event through the main event routing.
void fire_event(const std::string& path, const data_ptr& data = nullptr, const routing_parameters& params = {});

// Sends the JSON value as a "json" value; the reply and error come back as JSON (null when
// absent or not JSON). Returns what ProcessRequest returned; its exceptions propagate.
bool request_json(const std::string& path, const Json::Value& request, Json::Value& reply, Json::Value& error,
                  const routing_parameters& params = {});

} // namespace zel::event_routing
