// xml_error.cpp: the fixed texts of the XML outcome codes (see xml_error.h).
#include "support/collection/xml/xml_error.h"

#include <array>

namespace zel::xml {

// Turns an outcome code into its text by using the code as an index into a static table, with one
// fallback text for codes outside it; the results are string literals, so callers may keep the
// pointers and must not free them.
const wchar_t* error_text(int32_t code) noexcept {
    // Position carries the meaning: entry n belongs to the XmlError value n, up to index 21 for
    // base64_buffer_too_small. A size raised without a matching text would leave a null pointer in
    // the table.
    static constexpr std::array<const wchar_t*, 22> texts = {
        L"No error",
        L"Warning: Unmatched end tag",
        L"Error: No XML data",
        L"Error: First token not start tag",
        L"Error: Missing start tag name",
        L"Error: Missing end tag name",
        L"Error: Unmatched quote",
        L"Error: Unmatched end tag",
        L"Error: Unmatched clear tag end",
        L"Error: Unexpected token found",
        L"Error: Invalid tag found",
        L"Error: No elements found",
        L"Error: File not found",
        L"Error: First Tag not found",
        L"Error: Unknown character entity",
        L"Error: unable to convert between UNICODE and MultiByte chars",
        L"Error: unable to open file for writing",
        L"Error: cannot write into file",
        L"Warning: Base64-string length is not a multiple of 4",
        L"Error: Base64-string contains an illegal character",
        L"Warning: Base64-string is truncated",
        L"Error: Base64 decode output buffer is too small",
    };
    if (code < 0 || static_cast<size_t>(code) >= texts.size()) {
        return L"Unknown";
    }
    return texts[static_cast<size_t>(code)];
}

} // namespace zel::xml
