// concrete_data.cpp: the byte forms of the non-numeric built-in values (see concrete_data.h).
#include "framework/serialization/concrete_data.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/serialization/json_text.h"

namespace zel::serialization {

namespace detail {

// Converts text, wide text, raw bytes and JSON between their native form and a blob, each class
// with a Serialize and a matching Deserialize. These blobs carry no length of their own, since the
// value is the whole blob. unknown_data is a record instead and goes through the streams, where
// its fields carry lengths.
void throw_data_error(const std::string& class_name, const char* operation, const char* problem) {
    throw exceptions::error(class_name + "::" + operation + ": " + problem);
}

const uint8_t* empty_blob() noexcept {
    // Gives an empty blob a non-null address; static storage keeps it valid after the return.
    static const uint8_t empty = 0;
    return &empty;
}

} // namespace detail

void string_data_t::Serialize(const std::string& value, std::vector<uint8_t>& blob) const {
    blob.assign(value.begin(), value.end());
}

void string_data_t::Deserialize(std::string& value, const std::vector<uint8_t>& blob) const {
    value.assign(blob.begin(), blob.end());
}

void wstring_data_t::Serialize(const std::wstring& value, std::vector<uint8_t>& blob) const {
    blob.resize(value.size() * 2);
    for (size_t i = 0; i < value.size(); ++i) {
        const auto unit = static_cast<uint16_t>(value[i]);
        // Low byte first whatever the machine's order: U+20AC is stored as AC 20.
        blob[2 * i] = static_cast<uint8_t>(unit & 0xFF);
        blob[2 * i + 1] = static_cast<uint8_t>(unit >> 8);
    }
}

void wstring_data_t::Deserialize(std::wstring& value, const std::vector<uint8_t>& blob) const {
    // Rounds down, so an odd last byte is ignored: 5 bytes give 2 characters.
    std::wstring text(blob.size() / 2, L'\0');
    for (size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<wchar_t>(blob[2 * i] | (blob[2 * i + 1] << 8));
    }
    value = std::move(text);
}

void blob_data_t::Serialize(const std::vector<uint8_t>& value, std::vector<uint8_t>& blob) const {
    blob = value;
}

void blob_data_t::Deserialize(std::vector<uint8_t>& value, const std::vector<uint8_t>& blob) const {
    value = blob;
}

void json_data_t::Serialize(const Json::Value& value, std::vector<uint8_t>& blob) const {
    const std::string text = write_compact_json(value);
    blob.assign(text.begin(), text.end());
}

void json_data_t::Deserialize(Json::Value& value, const std::vector<uint8_t>& blob) const {
    const std::string_view text(reinterpret_cast<const char*>(blob.data()), blob.size());
    Json::Value parsed;
    std::string errors;
    // Parses into a local value, so on an error the target keeps its old content.
    if (!parse_json(text, parsed, errors)) {
        throw exceptions::error("Invalid JSON data: %s", errors.c_str());
    }
    value = std::move(parsed);
}

void Serialize(out_stream_ifc& out, const unknown_data& value) {
    // The reader below must keep this field order. The name "ab" with the single byte 7 is written
    // as 02 00 00 00 61 62 01 00 00 00 07.
    Serialize(out, value.type_name);
    Serialize(out, value.bytes);
}

void Deserialize(in_stream_ifc& in, unknown_data& value) {
    Deserialize(in, value.type_name);
    Deserialize(in, value.bytes);
}

} // namespace zel::serialization
