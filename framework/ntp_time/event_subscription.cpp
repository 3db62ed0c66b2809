// event_subscription.cpp: event handlers that receive the event's data as JSON.
#include "framework/ntp_time/event_subscription.h"

#include "framework/core/text/string_conversion.h"
#include "framework/event_routing/event_routing_module.h"
#include "framework/serialization/concrete_data.h"
#include "framework/serialization/json_conversion_module.h"

namespace zel::event_routing {

namespace {

// The cast tests the held type, so an empty pointer and a value of another type both give null.
// The result points into the value held by `data` and must not be used once that value is gone.
const Json::Value* json_inside(const data_ptr& data) {
    const auto* json = data ? dynamic_cast<const serialization::json_data_t*>(data->Data()) : nullptr;
    return json == nullptr ? nullptr : &json->Value();
}

} // namespace

std::string subscriber_name(const std::string& description) {
    if (!description.empty()) {
        return description;
    }
    // GetModuleFileNameW returns the number of characters written without the terminator, so the
    // resize trims the buffer to the path. On failure it returns 0 and only "Module: " remains.
    std::wstring path(32768, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return "Module: " + to_narrow(path);
}

const Json::Value* event_data_as_json(const data_ptr& data, const routing_parameters& params, Json::Value& value) {
    // Missing data still gives a non-null pointer, so the handler in subscribe_json runs with null
    // JSON; only a nullptr result suppresses the call.
    if (!data) {
        value = Json::Value();
        return &value;
    }
    const Json::Value* json = json_inside(data);
    if (json == nullptr) {
        return nullptr;
    }
    if (!params.contains(param_names::custom_as_json)) {
        value = *json;
        return &value;
    }
    // The data is the envelope of a typed value: only a "json" value inside is handed on.
    const data_ptr unwrapped = serialization::get_json_conversion_module()->FromJson(*json, true);
    json = json_inside(unwrapped);
    if (json == nullptr) {
        return nullptr;
    }
    // The copy is needed because `json` points into `unwrapped`, which ends with this function.
    value = *json;
    return &value;
}

void subscribe_json(mi::shared_handle_list& subscriptions, const std::string& path, json_event_handler handler,
                    const std::string& description, const std::source_location& where) {
    // Never empty, since the fallback holds at least the parentheses; subscriber_name therefore
    // returns it unchanged and does not fall back to the module path.
    const std::string described =
        description.empty() ? std::string(where.file_name()) + "(" + std::to_string(where.line()) + ")" : description;
    subscriptions.add(get_event_routing()->RegisterHandler(
        nullptr, path,
        [handler = std::move(handler)](const std::string& event_path, const data_ptr& data,
                                       const routing_parameters& params) {
            // Lives for one event only, so a handler that needs the JSON later must copy it.
            Json::Value value;
            if (const Json::Value* json = event_data_as_json(data, params, value)) {
                handler(event_path, *json);
            }
        },
        subscriber_name(described)));
}

} // namespace zel::event_routing
