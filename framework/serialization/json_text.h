// json_text.h: JSON text in the one form the system writes and reads.
//
// Writing is JsonCpp's FastWriter with default settings (one compact line and a line feed);
// reading is its Reader without comments. Kept in one place so the rest of the code does not
// depend on those classes.
//
//   std::string text = zel::serialization::write_compact_json(value);   // "{\"a\":1}\n"
#pragma once
#include <json/value.h>

#include <string>
#include <string_view>

namespace zel::serialization {

std::string write_compact_json(const Json::Value& value);

// False with the reader's formatted messages in `errors` when the text is not JSON, also when
// it nests deeper than the reader allows.
bool parse_json(std::string_view text, Json::Value& value, std::string& errors);

} // namespace zel::serialization
