// routing_parameters.h: the named values that travel with every event, request and snowball.
//
// A parameter holds a signed 64-bit number and a narrow text; the system's own parameters use
// the number. Sets are ordered by byte-wise name comparison. Their byte form is one record per
// entry in name order (name length, name, 8-byte number, text length, text; little-endian, no
// header): the empty set is no bytes at all.
//
//   zel::event_routing::routing_parameters params;
//   zel::event_routing::params_set_integer(params, zel::event_routing::param_names::synchronous, -1);
//   if (!zel::event_routing::params_get(params, "synchronous").name.empty()) { ... present ... }
//   std::vector<uint8_t> bytes = zel::event_routing::serialize_parameters(params);
#pragma once
#include "framework/core/exceptions/exceptions.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zel::event_routing {

struct routing_parameter_value {
    int64_t number = 0;
    std::string text;

    bool operator==(const routing_parameter_value&) const = default;
};

using routing_parameters = std::map<std::string, routing_parameter_value>;

// One entry as the operations hand it out; an empty name means "absent".
struct parameter_record {
    std::string name;
    int64_t number = 0;
    std::string text;
};

namespace param_names {
inline constexpr const char* synchronous = "synchronous";
inline constexpr const char* monitoring_message_id = "monitoring_message_id";
inline constexpr const char* monitoring_message_pid = "monitoring_message_pid";
inline constexpr const char* cumulative_event_count = "cumulative_event_count";
inline constexpr const char* supress_not_processed_exception = "supress_not_processed_exception";
inline constexpr const char* prefer_local_request_handlers = "prefer_local_request_handlers";
inline constexpr const char* target_session = "target_session";
inline constexpr const char* skip_request_fallbacsk = "skip_request_fallbacsk";
inline constexpr const char* custom_as_json = "custom_as_json";
} // namespace param_names

// The entry gets the number (added when absent); its text is cleared.
void params_set_integer(routing_parameters& params, const std::string& name, int64_t number);
// A copy of the entry, or the empty record.
parameter_record params_get(const routing_parameters& params, const std::string& name);
// Adds the entry unless the name is present already (an existing entry is kept as it is).
void params_map_emplace(routing_parameters& params, parameter_record&& record);

std::vector<uint8_t> serialize_parameters(const routing_parameters& params);
// zel::exceptions::error "Invalid binary event routing data" when a record is cut short;
// a name given twice keeps its later record.
routing_parameters deserialize_parameters(const uint8_t* bytes, uint32_t size);

// "name= text: 'text', number: n" per entry in name order, separated by "; ".
std::string parameters_text(const routing_parameters& params);

// The process-wide message counters; each call returns the next number (the first is 1).
int32_t next_event_message_id() noexcept;
int32_t next_request_message_id() noexcept;
int32_t next_snowball_message_id() noexcept;

// Adds "monitoring_message_id" (from `next_id`) and "monitoring_message_pid" unless the set
// has an id already; true when it added them.
bool add_monitoring_ids(routing_parameters& params, int32_t (*next_id)() noexcept);

// A data type the serialization modules cannot make: "<kind> <path>: '<type>' data type is not
// registered." (code -1).
class data_type_not_registered : public exceptions::error {
public:
    data_type_not_registered(const std::string& kind, const std::string& path, const routing_parameters& params,
                             const std::string& type_name);

    const std::string& path() const noexcept { return path_; }
    const routing_parameters& parameters() const noexcept { return parameters_; }
    const std::string& type_name() const noexcept { return type_name_; }

private:
    std::string path_;
    routing_parameters parameters_;
    std::string type_name_;
};

} // namespace zel::event_routing
