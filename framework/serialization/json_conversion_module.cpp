// json_conversion_module.cpp: the JSON conversion module (see json_conversion_module.h).
#include "framework/serialization/json_conversion_module.h"

#include "framework/core/modules/module_instance.h"
#include "framework/serialization/bin_serialization_module.h"
#include "framework/serialization/builtin_json_converters.h"
#include "framework/serialization/concrete_data.h"
#include "framework/serialization/json_converter_map.h"

#include <mutex>
#include <shared_mutex>
#include <vector>

namespace zel::serialization {

namespace impl {

namespace {

// Wraps converted values in signed envelopes and unwraps them, with one structural check deciding
// what counts as an envelope. Both conversion directions look up a converter by type name, take a
// shared hold on its item and then test that its function is still there. If it has been emptied
// meanwhile they look again, and they end with an empty result once the name has no registration.
// The built-in converters go through the same registration as all others, and their cookies live
// as long as the module.
bool is_envelope(const Json::Value& json, bool check_signature) {
    if (!json.isObject()) {
        return false;
    }
    if (check_signature) {
        // This find takes the key as a begin and end pointer, so 9 is the length of "signature";
        // the 4 below is that of "type". It must follow the isObject test, as jsoncpp rejects the
        // lookup on arrays and scalars.
        const Json::Value* signature = json.find("signature", "signature" + 9);
        if (signature == nullptr || !signature->isString() || signature->asString() != envelope_signature) {
            return false;
        }
    }
    const Json::Value* type = json.find("type", "type" + 4);
    // The "data" member only has to exist: {"type":"int32","data":null} passes when the signature
    // is not checked.
    return type != nullptr && type->isString() && json.isMember("data");
}

} // namespace

class JsonConversionModule final : public IJsonConversionModule,
                                   public std::enable_shared_from_this<JsonConversionModule> {
public:
    JsonConversionModule() : map_(std::make_shared<JsonConvMap>()) {
        for (const builtin_converter& builtin : builtin_json_converters()) {
            // These registrations come before any other, so a converter added later under a
            // built-in name stays behind the built-in one while the module lives.
            builtin_cookies_.push_back(RegisterConverter(builtin.type_name, builtin.to_json, builtin.from_json));
        }
    }

    ~JsonConversionModule() override {
        // Releases the cookies from last to first while map_ still exists; each release waits for
        // conversions running with its converter.
        while (!builtin_cookies_.empty()) {
            builtin_cookies_.pop_back();
        }
    }

    std::shared_ptr<tasklib::keep_registered> RegisterConverter(const std::string& type_name,
                                                                const to_json_function& to_json,
                                                                const from_json_function& from_json) override {
        const int32_t number = map_->registerConverter(type_name, to_json, from_json);
        return make_converter_cookie(map_, type_name, number);
    }

    Json::Value ToJson(const std::shared_ptr<const IDataHolder>& holder) override {
        if (!holder || holder->Data() == nullptr) {
            return Json::Value();
        }
        if (const auto* json = dynamic_cast<const json_data_t*>(holder->Data())) {
            // The signature is required here, so plain JSON that merely has "type" and "data"
            // members is treated as an ordinary value and converted.
            if (is_envelope(json->Value(), true)) {
                return json->Value();
            }
        }
        const std::string type_name = holder->Data()->TypeName();
        // The item can be unregistered between the lookup and the hold. It has left the map by the
        // time it is emptied, so another round finds the next registration or none and does not
        // meet the same item again.
        for (;;) {
            const std::shared_ptr<JsonConvMap::conv_item> item = map_->findConverter(type_name);
            if (!item) {
                return Json::Value();
            }
            std::shared_lock hold(item->lock);
            if (item->to_json) {
                Json::Value data = (*item->to_json)(holder);
                // The converter has returned, so its item is let go before the envelope copies the
                // data; an unregistration need not wait for that.
                hold.unlock();
                return MakeEnvelope(type_name, data);
            }
        }
    }

    std::shared_ptr<IDataHolder> FromJson(const Json::Value& json, bool check_signature) override {
        if (!is_envelope(json, check_signature)) {
            return nullptr;
        }
        const std::string type_name = json["type"].asString();
        for (;;) {
            const std::shared_ptr<JsonConvMap::conv_item> item = map_->findConverter(type_name);
            if (!item) {
                return nullptr;
            }
            // Held until the converter has returned, so the function cannot be taken away during
            // the call.
            const std::shared_lock hold(item->lock);
            if (item->from_json) {
                return (*item->from_json)(json["data"]);
            }
        }
    }

    Json::Value MakeEnvelope(const std::string& type_name, const Json::Value& data) override {
        // The type name is not checked against the registered converters. The result passes the
        // signature check even when the data is null.
        Json::Value envelope(Json::objectValue);
        envelope["signature"] = envelope_signature;
        envelope["type"] = type_name;
        envelope["data"] = data;
        return envelope;
    }

    bool UnpackEnvelope(const Json::Value& json, std::string& type_name, Json::Value& data,
                        bool check_signature) override {
        if (!is_envelope(json, check_signature)) {
            return false;
        }
        type_name = json["type"].asString();
        data = json["data"];
        return true;
    }

private:
    std::shared_ptr<JsonConvMap> map_;
    std::vector<std::shared_ptr<tasklib::keep_registered>> builtin_cookies_;
};

} // namespace impl

namespace detail::json_conv {

std::shared_ptr<IJsonConversionModule> CreateJsonConversionModule() {
    return mi::acquire_module_instance<impl::JsonConversionModule, serialization_module_priority>();
}

} // namespace detail::json_conv

std::shared_ptr<IJsonConversionModule> get_json_conversion_module() {
    return detail::json_conversion_module_interface::get();
}

} // namespace zel::serialization
