// enumerate_handlers.cpp: byte and JSON forms of the enumerate request's data and their
// registrations.
#include "framework/event_routing/enumerate_handlers.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/lifetime/lifetime_object.h"
#include "framework/core/modules/shared_handle_list.h"
#include "framework/serialization/bin_serialization_module.h"

#include <limits>
#include <map>

namespace zel::event_routing::enumerate_handlers {

namespace {

// Marked noreturn so that functions with a result, such as handler_type_from_json, can end in a
// call to it.
[[noreturn]] void fail(const std::string& text) {
    throw exceptions::error(text);
}

// Shared beginning of the error texts for a handler type that cannot be read from its name, number
// or object.
const std::string enum_maps = "zel::serialization::impl::EnumConversionMaps<enum "
                              "zel::event_routing::enumerate_handlers::handler_type>::";

// The names of the handler types, both ways, built once per process.
class enum_conversion_maps {
public:
    enum_conversion_maps() {
        add(handler_type::undefined, "undefined");
        add(handler_type::event, "event");
        add(handler_type::request, "request");
        add(handler_type::snowball, "snowball");
    }

    // Null for a number without a name. The pointer leads into the map, which does not change
    // after construction, so it stays valid as long as this object.
    const std::string* name_of(int32_t value) const {
        const auto found = names_.find(value);
        return found == names_.end() ? nullptr : &found->second;
    }

    // The lookup is exact, case included: "event" is found, "Event" is not.
    const int32_t* value_of(const std::string& name) const {
        const auto found = values_.find(name);
        return found == values_.end() ? nullptr : &found->second;
    }

private:
    // Keeps the two maps one to one. A number or name entered twice would make a type come back as
    // another one after a round trip, so it is refused at construction.
    void add(handler_type type, const char* name) {
        const auto value = static_cast<int32_t>(type);
        if (!names_.emplace(value, name).second) {
            throw exceptions::fatal("Duplcate values are not supported");
        }
        if (!values_.emplace(name, value).second) {
            throw exceptions::fatal("Duplcate names are not supported");
        }
    }

    std::map<int32_t, std::string> names_;
    std::map<std::string, int32_t> values_;
};

const enum_conversion_maps& handler_type_names() {
    static constinit lifetime::lifetime_object<enum_conversion_maps, 10> holder;
    return holder.access();
}

// The range is checked on the 64-bit value, before the cast could cut it: 2147483648 fails instead
// of turning negative. A number in range passes even if no enumerator has it, whereas an unknown
// name is refused.
handler_type number_to_type(const Json::Value& number) {
    const Json::Int64 value = number.asInt64();
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) {
        fail("zel::serialization::FromJson: Numeric value overflow.");
    }
    return static_cast<handler_type>(value);
}

// Unlike a number, a name must be one of the known ones; there is no fallback to undefined.
handler_type name_to_type(const Json::Value& name) {
    if (!name.isString()) {
        fail(enum_maps + "FromString: string value expected.");
    }
    const int32_t* value = handler_type_names().value_of(name.asString());
    if (value == nullptr) {
        fail(enum_maps + "FromString: unknown enum name.");
    }
    return static_cast<handler_type>(*value);
}

std::string string_from_json(const Json::Value& json) {
    if (!json.isString()) {
        fail("zel::serialization::FromJson: String value expected.");
    }
    return json.asString();
}

// A member of an object, or null when absent (or when the value is not an object).
Json::Value member(const Json::Value& object, const char* name) {
    // Missing members and wrong container types both come out as null, which leaves it to the
    // caller to treat null as an error or as a default.
    return object.isObject() ? object.get(name, Json::Value()) : Json::Value();
}

// "type" is required, since a missing one reaches handler_type_from_json as null and throws.
// "handlers" may be missing or null, which gives an empty list.
handler_list list_from_json(const Json::Value& json) {
    handler_list list;
    list.type = handler_type_from_json(member(json, "type"));
    const Json::Value handlers = member(json, "handlers");
    if (handlers.isNull()) {
        return list;
    }
    if (!handlers.isArray()) {
        fail("zel::serialization::SeqContainerFromJson: Array value expected.");
    }
    for (const Json::Value& entry : handlers) {
        // Both texts are required: a missing one arrives as null, which string_from_json refuses.
        // An empty string is accepted.
        list.handlers.push_back({string_from_json(member(entry, "path")), string_from_json(member(entry, "description"))});
    }
    return list;
}

// Gives a pointer into the holder's own data, usable only while the caller keeps the holder. Null
// stands for an empty holder or for data of another type.
template <class T>
const T* read_value(const std::shared_ptr<const serialization::IDataHolder>& holder) {
    const auto* data = holder ? dynamic_cast<const serialization::SerializableData<T>*>(holder->Data()) : nullptr;
    return data == nullptr ? nullptr : &data->Value();
}

// Has the binary module create the holder by type name and then moves the value in, so the creator
// for that name must be registered first. Null when no holder came back or its data is not of type
// T.
template <class T>
std::shared_ptr<serialization::IDataHolder> make_value(const char* type_name, T value) {
    std::shared_ptr<serialization::IDataHolder> holder =
        serialization::get_bin_serialization_module()->CreateData(type_name);
    auto* data = holder ? dynamic_cast<serialization::SerializableData<T>*>(holder->Data()) : nullptr;
    if (data == nullptr) {
        return nullptr;
    }
    data->MutableValue() = std::move(value);
    return holder;
}

} // namespace

// The fields carry no tags, so their order is the format: path, then description, exactly as
// Deserialize reads them.
void Serialize(serialization::out_stream_ifc& out, const handler& value) {
    serialization::Serialize(out, value.path);
    serialization::Serialize(out, value.description);
}

void Deserialize(serialization::in_stream_ifc& in, handler& value) {
    serialization::Deserialize(in, value.path);
    serialization::Deserialize(in, value.description);
}

// The type precedes the handlers, and the reading side must keep that order. Each element of the
// sequence is written by the overload for a single handler.
void Serialize(serialization::out_stream_ifc& out, const handler_list& value) {
    serialization::Serialize(out, value.type);
    serialization::Serialize(out, value.handlers);
}

void Deserialize(serialization::in_stream_ifc& in, handler_list& value) {
    serialization::Deserialize(in, value.type);
    serialization::DeserializeSeqContainer(in, value.handlers);
}

// The number is written for each type, the name only when one is known, so an unnamed value still
// survives a round trip through handler_type_from_json.
Json::Value handler_type_to_json(handler_type type) {
    Json::Value json(Json::objectValue);
    json["value"] = static_cast<int32_t>(type);
    if (const std::string* name = handler_type_names().name_of(static_cast<int32_t>(type))) {
        json["name"] = *name;
    }
    return json;
}

// Takes three forms: a bare number, a bare name, or the object that handler_type_to_json writes.
// In an object "value" wins and "name" is then not looked at, so {"value":1,"name":"request"}
// gives event.
handler_type handler_type_from_json(const Json::Value& json) {
    if (json.isNumeric()) {
        return number_to_type(json);
    }
    if (json.isString()) {
        return name_to_type(json);
    }
    if (json.isObject()) {
        if (json.isMember("value")) {
            const Json::Value& value = json["value"];
            // A "value" of the wrong kind is an error even if a valid "name" stands beside it.
            if (!value.isNumeric()) {
                fail(enum_maps + "FromNumber: numeric value expected.");
            }
            return number_to_type(value);
        }
        if (json.isMember("name")) {
            return name_to_type(json["name"]);
        }
        fail(enum_maps + "EnumFromJson: Neither 'value' nor 'name' is member of JSON value");
    }
    fail(enum_maps + "EnumFromJson: Object value expected.");
}

// Builds the pair as an array of two: first the handler lists in their given order, then the empty
// tuple. result_from_json expects just this shape.
Json::Value result_to_json(const request_result& result) {
    Json::Value lists(Json::arrayValue);
    for (const handler_list& list : result.first) {
        Json::Value handlers(Json::arrayValue);
        for (const handler& entry : list.handlers) {
            Json::Value json(Json::objectValue);
            json["path"] = entry.path;
            json["description"] = entry.description;
            handlers.append(json);
        }
        Json::Value json(Json::objectValue);
        json["type"] = handler_type_to_json(list.type);
        json["handlers"] = handlers;
        lists.append(json);
    }
    Json::Value pair(Json::arrayValue);
    pair.append(lists);
    // The second half of the pair has no content, but it must be there because the reader insists
    // on exactly two elements.
    pair.append(Json::Value(Json::arrayValue));
    return pair;
}

// Inverse of result_to_json. The outer array and its size are checked before the elements are
// touched, and any mismatch throws, so no partly read result is returned.
request_result result_from_json(const Json::Value& json) {
    if (!json.isArray()) {
        fail("zel::serialization::FromJson: Array value expected.");
    }
    if (json.size() != 2) {
        fail("zel::serialization::FromJson: Array size should be exactly 2.");
    }
    request_result result;
    const Json::Value& lists = json[0];
    // A null in first place counts as no lists, so [null,[]] is read as an empty result.
    if (!lists.isNull()) {
        if (!lists.isArray()) {
            fail("zel::serialization::SeqContainerFromJson: Array value expected.");
        }
        for (const Json::Value& list : lists) {
            result.first.push_back(list_from_json(list));
        }
    }
    check_empty_tuple_json(json[1]);
    return result;
}

// Null is refused here, unlike in the list readers; the converters that take null as "no data"
// test for it before they come here.
void check_empty_tuple_json(const Json::Value& json) {
    if (!json.isArray()) {
        fail("zel::serialization::FromJson: Array value expected.");
    }
    if (json.size() != 0) {
        fail("zel::serialization::FromJson: Array size is not he same as tuple size.");
    }
}

// The handles of all four registrations are collected in one list owned by the static holder, so
// they are kept together and not dropped when this function returns.
void register_data_types() {
    static constinit lifetime::lifetime_object<mi::shared_handle_list, serialization::serialization_module_priority + 1>
        registrations;
    registrations.access([] {
        auto list = std::make_unique<mi::shared_handle_list>();
        const auto bin = serialization::get_bin_serialization_module();
        const auto json = serialization::get_json_conversion_module();
        // The creators produce default values. make_value depends on them, because it asks the
        // binary module for these same type names.
        list->add(bin->RegisterCreator(input_type_name, [] {
            return std::make_shared<serialization::SerializableData<request_input>>();
        }));
        list->add(bin->RegisterCreator(result_type_name, [] {
            return std::make_shared<serialization::SerializableData<request_result>>();
        }));
        // A converter is a pair of functions, to JSON and from JSON. The first gives [] for the
        // empty tuple and null when the holder has data of another type.
        list->add(json->RegisterConverter(
            input_type_name,
            [](const std::shared_ptr<const serialization::IDataHolder>& holder) {
                return read_value<request_input>(holder) ? Json::Value(Json::arrayValue) : Json::Value();
            },
            [](const Json::Value& value) -> std::shared_ptr<serialization::IDataHolder> {
                if (value.isNull()) {
                    return nullptr;
                }
                // The check is the whole conversion: an empty tuple has nothing to read, so a
                // fresh value is returned once the shape is right.
                check_empty_tuple_json(value);
                return make_value(input_type_name, request_input{});
            }));
        // Null maps to no data in both directions here; for other JSON, result_from_json throws on
        // a bad shape before a holder is created.
        list->add(json->RegisterConverter(
            result_type_name,
            [](const std::shared_ptr<const serialization::IDataHolder>& holder) {
                const request_result* result = read_value<request_result>(holder);
                return result ? result_to_json(*result) : Json::Value();
            },
            [](const Json::Value& value) -> std::shared_ptr<serialization::IDataHolder> {
                if (value.isNull()) {
                    return nullptr;
                }
                return make_value(result_type_name, result_from_json(value));
            }));
        return list;
    });
}

} // namespace zel::event_routing::enumerate_handlers
