// xml_error.h: outcome codes of the XML document model and the result record of a parse.
//
// A parse reports the first problem it met: its code, and for most codes the line and column
// (both counted from 1) where parsing stopped. Code 1 is only a warning: the tree is still
// returned. The fixed texts of the codes are part of what callers show and log.
//
//   XmlResults results;
//   XmlNode root = XmlNode::parseText(text, L"root", &results);
//   if (results.error != XmlError::none) log(XmlNode::errorText(results.error), results.line);
#pragma once
#include <cstdint>

enum class XmlError : int32_t {
    none = 0,
    unmatched_end_tag_warning = 1,
    no_xml_data = 2,
    first_token_not_start_tag = 3,
    missing_start_tag_name = 4,
    missing_end_tag_name = 5,
    unmatched_quote = 6,
    unmatched_end_tag = 7,
    unmatched_clear_tag_end = 8,
    unexpected_token = 9,
    invalid_tag = 10,
    no_elements = 11,
    file_not_found = 12,
    first_tag_not_found = 13,
    unknown_character_entity = 14,
    character_conversion = 15,
    cannot_open_for_writing = 16,
    cannot_write_into_file = 17,
    base64_length_warning = 18,
    base64_illegal_character = 19,
    base64_truncated_warning = 20,
    base64_buffer_too_small = 21,
};

struct XmlResults {
    XmlError error = XmlError::none;
    int32_t line = 0;
    int32_t column = 0;
};

namespace zel::xml {

// The fixed text of a code; "Unknown" for a value outside the table.
const wchar_t* error_text(int32_t code) noexcept;

// True for the codes after which a parse still returns its tree (none and the warning).
constexpr bool keeps_tree(XmlError error) noexcept {
    return error == XmlError::none || error == XmlError::unmatched_end_tag_warning;
}

} // namespace zel::xml
