// builtin_json_converters.h: the JSON forms of the built-in typed values.
//
// One converter pair per built-in type name (all but unknown_data): numbers as JSON numbers
// within the native type's range, bool as a JSON boolean only, strings as JSON strings
// (wide text as UTF-8), binary as an array of 0..255, json as itself. A from-JSON function
// makes its value through the binary serialization module; JSON null gives no value (except
// for "json", which then holds null).
//
//   for (const auto& c : zel::serialization::impl::builtin_json_converters()) module->RegisterConverter(...);
#pragma once
#include "framework/serialization/json_conversion_module.h"

#include <vector>

namespace zel::serialization::impl {

struct builtin_converter {
    const char* type_name;
    to_json_function to_json;
    from_json_function from_json;
};

// In the order the module registers them.
std::vector<builtin_converter> builtin_json_converters();

} // namespace zel::serialization::impl
