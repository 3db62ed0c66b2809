// json_conversion_module.h: the module that turns typed values into JSON envelopes and back.
//
// An envelope is a JSON object {"data": <the value's JSON form>, "signature":
// "9A72A4B6-3419-4C56-81AD-866403B280F6", "type": <type name>}. Converters are registered per
// type name (the oldest live registration of a name is used); the module registers those of
// the built-in types when it comes up (at-exit priority 201005). A "json" value that already
// holds an envelope is handed out as it is, never wrapped twice.
//
//   auto json = zel::serialization::get_json_conversion_module();
//   Json::Value envelope = json->ToJson(holder);        // {"data":5,"signature":"9A72...","type":"int32"}
//   std::shared_ptr<IDataHolder> back = json->FromJson(envelope, true);
#pragma once
#include "framework/core/modules/module_table.h"
#include "framework/serialization/data_interfaces.h"
#include "framework/tasks/cancellation/cancellation_registration.h"

#include <json/value.h>

#include <functional>
#include <memory>
#include <string>

namespace zel::serialization {

inline constexpr const char* envelope_signature = "9A72A4B6-3419-4C56-81AD-866403B280F6";

using to_json_function = std::function<Json::Value(const std::shared_ptr<const IDataHolder>&)>;
using from_json_function = std::function<std::shared_ptr<IDataHolder>(const Json::Value&)>;

class IJsonConversionModule : public mi::versioned_interface<ModuleInterfaceBase, 3> {
public:
    virtual std::shared_ptr<tasklib::keep_registered> RegisterConverter(const std::string& type_name,
                                                                        const to_json_function& to_json,
                                                                        const from_json_function& from_json) = 0;
    // The envelope of the value; null for an empty holder or a type without converter.
    virtual Json::Value ToJson(const std::shared_ptr<const IDataHolder>& holder) = 0;
    // The value of an envelope; empty when the JSON is not a usable envelope.
    virtual std::shared_ptr<IDataHolder> FromJson(const Json::Value& json, bool check_signature) = 0;
    virtual Json::Value MakeEnvelope(const std::string& type_name, const Json::Value& data) = 0;
    // True, with both outputs filled, when the JSON is an envelope; false leaves them untouched.
    virtual bool UnpackEnvelope(const Json::Value& json, std::string& type_name, Json::Value& data,
                                bool check_signature) = 0;
};

// The module, brought up on first use and version-checked once per process.
std::shared_ptr<IJsonConversionModule> get_json_conversion_module();

} // namespace zel::serialization
