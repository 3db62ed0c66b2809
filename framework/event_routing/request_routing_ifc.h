// request_routing_ifc.h: request routing as its clients see it.
//
// A request (path, input value, routing parameters) goes to the one handler that takes it;
// that handler's reply and error values come back. Handlers are asked in a fixed order until
// one answers true: redirection handlers first, then ordinary handlers group by group (lowest
// group number first), then fallback handlers; within a set the most specific registrations
// come first ("a.b" before "a.*" before "*"). Two handlers of one level both taking a request
// is an error (multiple_request_handlers); a request nobody takes throws
// request_was_not_processed unless "supress_not_processed_exception" is given. Handlers run on
// the caller's thread.
//
//   auto cookie = requests->RegisterHandler("app.status", 0, [](const std::string&, const data_ptr& in,
//       std::shared_ptr<IDataHolder>& reply, std::shared_ptr<IDataHolder>& error,
//       const routing_parameters&) { reply = make_status(); return true; }, "status provider");
//   std::shared_ptr<IDataHolder> reply, error;
//   bool ok = requests->ProcessRequest("app.status", nullptr, reply, error, {});
#pragma once
#include "framework/core/exceptions/exceptions.h"
#include "framework/event_routing/event_routing_ifc.h"

#include <exception>
#include <map>

namespace zel::event_routing {

using data_holder_ptr = std::shared_ptr<serialization::IDataHolder>;

// True when the handler processed the request.
using request_handler = std::function<bool(const std::string& path, const data_ptr& request, data_holder_ptr& reply,
                                           data_holder_ptr& error, const routing_parameters& params)>;

namespace monitor {

struct handler_call_record {
    // The number of path nodes of the node the handler is registered on; -1 in a fresh record.
    int32_t level = -1;
    std::string description;
    double seconds = std::numeric_limits<double>::quiet_NaN();
    double cpu_seconds = std::numeric_limits<double>::quiet_NaN();
};

// The stages a request goes through, as the records report them.
enum request_stage : int32_t {
    stage_not_started = 0,
    stage_local_handlers = 1,
    stage_handlers = 2,
    stage_fallback_handlers = 3,
    stage_final_decision = 4,
    stage_redirection_handlers = 5,
};

struct request_handling_info_3 {
    std::map<std::string, std::string> details;
    int32_t stage = stage_not_started;
    std::optional<handler_call_record> current_handler;
    std::optional<handler_call_record> processing_handler;
    std::vector<handler_call_record> declined_handlers;
    double total_seconds = std::numeric_limits<double>::quiet_NaN();
    double total_cpu_seconds = std::numeric_limits<double>::quiet_NaN();
};

} // namespace monitor

// Told about every request after it is done, with the exception leaving it (or none).
using request_monitor = std::function<void(const std::string& path, const data_ptr& request, const data_ptr& reply,
                                           const data_ptr& error, const routing_parameters& params,
                                           const monitor::request_handling_info_3& info, std::exception_ptr failure)>;

class request_routing_error : public exceptions::error {
public:
    request_routing_error(const std::string& message, const std::string& path, const routing_parameters& params)
        : exceptions::error(message), path_(path), parameters_(params) {}

    const std::string& path() const noexcept { return path_; }
    const routing_parameters& parameters() const noexcept { return parameters_; }

private:
    std::string path_;
    routing_parameters parameters_;
};

class multiple_request_handlers : public request_routing_error {
public:
    using request_routing_error::request_routing_error;
};

class request_was_not_processed : public request_routing_error {
public:
    using request_routing_error::request_routing_error;
};

class IRequestRouting : public mi::versioned_interface<InterfaceBase, 10> {
public:
    // Empties reply and error first. True when processed without error data (with the suppress
    // parameter: whenever processed); false when not processed and suppressed.
    virtual bool ProcessRequest(const std::string& path, const data_ptr& request, data_holder_ptr& reply,
                                data_holder_ptr& error, const routing_parameters& params) = 0;
    virtual std::shared_ptr<tasklib::keep_registered> RegisterHandler(const std::string& path, int32_t group,
                                                                      request_handler handler,
                                                                      const std::string& description) = 0;
    virtual std::shared_ptr<tasklib::keep_registered> RegisterFallbackHandler(const std::string& path,
                                                                              request_handler handler,
                                                                              const std::string& description) = 0;
    // The ordinary handlers only.
    virtual std::vector<std::pair<std::string, std::string>> ListHandlers() = 0;
    virtual std::shared_ptr<tasklib::keep_registered> RegisterMonitor(request_monitor monitor) = 0;
    virtual std::shared_ptr<tasklib::keep_registered> RegisterRedirectionHandler(const std::string& path,
                                                                                 request_handler handler,
                                                                                 const std::string& description) = 0;
    virtual void Close() = 0;
};

inline constexpr const char* request_handler_registered_event = "event_routing.request_handler.registered";

} // namespace zel::event_routing
