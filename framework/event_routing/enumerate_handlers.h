// enumerate_handlers.h: the data of the built-in request "event_routing.enumerate_handlers".
//
// The request takes the empty tuple (as a typed value or as the JSON []) and answers one
// handler list per routing kind, in the order event, request, snowball. Both are typed values
// with fixed type names. Byte form: a sequence of (32-bit type, sequence of (path,
// description)); the empty tuple is no bytes. JSON form of the result:
// [[{"type":{"value":1,"name":"event"},"handlers":[{"path":...,"description":...}]},...],[]].
//
//   auto result = dynamic_cast<SerializableData<enumerate_handlers::request_result>*>(reply->Data());
//   for (const auto& list : result->Value().first) { ... list.type, list.handlers ... }
#pragma once
#include "framework/serialization/byte_streams.h"
#include "framework/serialization/concrete_data.h"
#include "framework/serialization/json_conversion_module.h"
#include "framework/serialization/type_text.h"

#include <json/value.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace zel::event_routing::enumerate_handlers {

inline constexpr const char* request_path = "event_routing.enumerate_handlers";

enum class handler_type : int32_t {
    undefined = 0,
    event = 1,
    request = 2,
    snowball = 3,
};

struct handler {
    std::string path;
    std::string description;
};

struct handler_list {
    handler_type type = handler_type::undefined;
    std::vector<handler> handlers;
};

using request_input = std::tuple<>;
using request_result = std::pair<std::vector<handler_list>, std::tuple<>>;

inline constexpr const char* input_type_name = "class std::tuple<>";
inline constexpr const char* result_type_name =
    "struct std::pair<class std::vector<struct zel::event_routing::enumerate_handlers::handler_list,class "
    "std::allocator<struct zel::event_routing::enumerate_handlers::handler_list> >,class std::tuple<> >";

void Serialize(serialization::out_stream_ifc& out, const handler& value);
void Deserialize(serialization::in_stream_ifc& in, handler& value);
void Serialize(serialization::out_stream_ifc& out, const handler_list& value);
void Deserialize(serialization::in_stream_ifc& in, handler_list& value);

// JSON forms; each read throws zel::exceptions::error with the texts of the request's types.
Json::Value handler_type_to_json(handler_type type);
handler_type handler_type_from_json(const Json::Value& json);
Json::Value result_to_json(const request_result& result);
request_result result_from_json(const Json::Value& json);
// Checks that the JSON is the empty tuple: an array without elements.
void check_empty_tuple_json(const Json::Value& json);

// The creators and converters of both types, registered with the serialization modules once
// per process; the registrations end at exit just after the event-routing module.
void register_data_types();

} // namespace zel::event_routing::enumerate_handlers

namespace zel::serialization {

template <>
struct data_type_text<std::tuple<>> {
    static constexpr const char* type_name = event_routing::enumerate_handlers::input_type_name;
    static constexpr const char* native_name = event_routing::enumerate_handlers::input_type_name;
};

template <>
struct smallest_encoding<event_routing::enumerate_handlers::handler> {
    static constexpr uint32_t bytes = 2 * smallest_encoding<std::string>::bytes;
};

template <>
struct smallest_encoding<event_routing::enumerate_handlers::handler_list> {
    static constexpr uint32_t bytes =
        smallest_encoding<event_routing::enumerate_handlers::handler_type>::bytes +
        smallest_encoding<std::vector<event_routing::enumerate_handlers::handler>>::bytes;
};

template <>
struct data_type_text<event_routing::enumerate_handlers::request_result> {
    static constexpr const char* type_name = event_routing::enumerate_handlers::result_type_name;
    static constexpr const char* native_name = event_routing::enumerate_handlers::result_type_name;
};

} // namespace zel::serialization
