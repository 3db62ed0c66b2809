// data_factory.h: typed values made in one call, for code that sends them.
//
// Each makes a new value of a built-in type through the binary serialization module and sets
// its native value; zel::exceptions::error when the module cannot make the type.
//
//   auto text = zel::serialization::make_string_data("C:\\Temp");
//   auto json = zel::serialization::make_json_data(request);
#pragma once
#include "framework/serialization/data_interfaces.h"

#include <json/value.h>

#include <memory>
#include <string>

namespace zel::serialization {

std::shared_ptr<IDataHolder> make_string_data(const std::string& text);
std::shared_ptr<IDataHolder> make_json_data(const Json::Value& value);

// The JSON value of a "json" value, or null when the holder is empty or holds another type.
Json::Value json_of(const std::shared_ptr<const IDataHolder>& holder);

} // namespace zel::serialization
