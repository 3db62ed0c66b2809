// event_routing_client.cpp: the client functions of the event-routing module.
#include "framework/event_routing/event_routing_module.h"

#include "framework/serialization/data_factory.h"

#include <atomic>

namespace zel::event_routing {

namespace {

// The routing object, its interface version checked on the first success in this process.
template <class I>
std::shared_ptr<I> checked(std::shared_ptr<I> object, std::atomic<bool>& checked_once) {
    // The flag is set only after the check has returned, so a check that throws is repeated on the
    // next call. Threads arriving together at the start may each run it.
    if (!checked_once.load()) {
        mi::check_exported_versions<I>(*object);
        checked_once.store(true);
    }
    return object;
}

} // namespace

std::shared_ptr<IModule> get_event_routing_module() {
    return detail::event_routing_module_interface::get();
}

// Each getter has a flag of its own, because a passed check of one interface says nothing about
// the others.
std::shared_ptr<IEventRouting> get_event_routing() {
    static std::atomic<bool> checked_once{false};
    return checked(get_event_routing_module()->GetEventRouting(), checked_once);
}

std::shared_ptr<IRequestRouting> get_request_routing() {
    static std::atomic<bool> checked_once{false};
    return checked(get_event_routing_module()->GetRequestRouting(), checked_once);
}

std::shared_ptr<ISnowballRouting> get_snowball_routing() {
    static std::atomic<bool> checked_once{false};
    return checked(get_event_routing_module()->GetSnowballRouting(), checked_once);
}

// Passes no keep-alive object, so nothing beyond the data and parameters is held for the
// deliveries.
void fire_event(const std::string& path, const data_ptr& data, const routing_parameters& params) {
    get_event_routing()->RaiseEvent(path, data, params, nullptr);
}

// Wraps the JSON as a data holder and turns both answers back into JSON. Reply and error are
// overwritten whether the result is true or false; if the request throws, both keep their earlier
// contents.
bool request_json(const std::string& path, const Json::Value& request, Json::Value& reply, Json::Value& error,
                  const routing_parameters& params) {
    data_holder_ptr reply_data;
    data_holder_ptr error_data;
    const bool result =
        get_request_routing()->ProcessRequest(path, serialization::make_json_data(request), reply_data, error_data, params);
    reply = serialization::json_of(reply_data);
    error = serialization::json_of(error_data);
    return result;
}

} // namespace zel::event_routing
