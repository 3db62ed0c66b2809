// snowball_routing_ifc.h: snowball routing as its clients see it.
//
// A snowball goes through every handler registered for its path, one after the other on the
// caller's thread (most specific registrations first), each handler seeing the same two
// output holders, which it may read and replace. There is no "processed" answer and no error
// when nobody handles it; a handler's exception ends the snowball and reaches the caller.
//
//   auto cookie = snowballs->RegisterHandler("app.report.*", [](const std::string&, const data_ptr&,
//       data_holder_ptr& first, data_holder_ptr& second, const routing_parameters&) { ... }, "reporter");
//   data_holder_ptr first, second;
//   snowballs->RaiseSnowball("app.report.daily", nullptr, first, second, {});
#pragma once
#include "framework/event_routing/request_routing_ifc.h"

namespace zel::event_routing {

using snowball_handler = std::function<void(const std::string& path, const data_ptr& data, data_holder_ptr& first,
                                            data_holder_ptr& second, const routing_parameters& params)>;

namespace monitor {

struct snowball_handling_info_3 {
    std::map<std::string, std::string> details;
    std::optional<handler_call_record> current_handler;
    std::vector<handler_call_record> called_handlers;
    double total_seconds = std::numeric_limits<double>::quiet_NaN();
    double total_cpu_seconds = std::numeric_limits<double>::quiet_NaN();
};

} // namespace monitor

using snowball_monitor = std::function<void(const std::string& path, const data_ptr& data, const data_ptr& first,
                                            const data_ptr& second, const routing_parameters& params,
                                            const monitor::snowball_handling_info_3& info, std::exception_ptr failure)>;

class ISnowballRouting : public mi::versioned_interface<InterfaceBase, 4> {
public:
    virtual void RaiseSnowball(const std::string& path, const data_ptr& data, data_holder_ptr& first,
                               data_holder_ptr& second, const routing_parameters& params) = 0;
    virtual std::shared_ptr<tasklib::keep_registered> RegisterHandler(const std::string& path, snowball_handler handler,
                                                                      const std::string& description) = 0;
    virtual std::vector<std::pair<std::string, std::string>> ListHandlers() = 0;
    virtual std::shared_ptr<tasklib::keep_registered> RegisterMonitor(snowball_monitor monitor) = 0;
    virtual void Close() = 0;
};

} // namespace zel::event_routing
