// json_text.cpp: FastWriter and Reader (see json_text.h).
#include "framework/serialization/json_text.h"

#include <json/reader.h>
#include <json/writer.h>

// The compact writer and the classic reader are the forms the system's JSON is defined by.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace zel::serialization {

std::string write_compact_json(const Json::Value& value) {
    Json::FastWriter writer;
    return writer.write(value);
}

bool parse_json(std::string_view text, Json::Value& value, std::string& errors) {
    Json::Reader reader;
    try {
        if (reader.parse(text.data(), text.data() + text.size(), value, false)) {
            return true;
        }
    } catch (const Json::Exception& e) {
        // The reader throws instead of reporting when the nesting is deeper than it allows.
        errors = e.what();
        return false;
    }
    errors = reader.getFormattedErrorMessages();
    return false;
}

} // namespace zel::serialization
