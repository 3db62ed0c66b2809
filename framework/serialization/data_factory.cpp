// data_factory.cpp: values made in one call (see data_factory.h).
#include "framework/serialization/data_factory.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/serialization/bin_serialization_module.h"
#include "framework/serialization/concrete_data.h"

namespace zel::serialization {

namespace {

// Gets an empty holder for a type name from the binary serialization module, checks that its value
// has the expected class and stores a native value in it. The blob is left unmade until someone
// asks for it. Reading back goes through the same kind of cast, but there a mismatch gives JSON
// null instead of an exception.
template <class Data, class T>
std::shared_ptr<IDataHolder> make_data(const char* type_name, const T& value) {
    std::shared_ptr<IDataHolder> holder = get_bin_serialization_module()->CreateData(type_name);
    auto* data = holder ? dynamic_cast<Data*>(holder->Data()) : nullptr;
    if (data == nullptr) {
        throw exceptions::error(std::string("No data object of type '") + type_name + "' could be made.");
    }
    data->MutableValue() = value;
    return holder;
}

} // namespace

std::shared_ptr<IDataHolder> make_string_data(const std::string& text) {
    return make_data<string_data_t>("string", text);
}

std::shared_ptr<IDataHolder> make_json_data(const Json::Value& value) {
    return make_data<json_data_t>("json", value);
}

Json::Value json_of(const std::shared_ptr<const IDataHolder>& holder) {
    // A null result can also be a held JSON null. When only the blob is held, Value() parses it
    // here and throws if it is not JSON.
    const auto* json = holder ? dynamic_cast<const json_data_t*>(holder->Data()) : nullptr;
    return json == nullptr ? Json::Value() : json->Value();
}

} // namespace zel::serialization
