// xml_base64.h: base64 for byte values kept in XML texts (standard alphabet, '=' padding, no
// line breaks when encoding; blanks skipped when decoding).
//
// decodeSize tells how many bytes a text holds; decode fills a buffer of that size and says
// whether the text was complete, truncated, or unusable, with the reason in an XmlError.
//
//   XmlBase64 base64;
//   const wchar_t* text = base64.encode(bytes, 1);          // L"QQ==" for the byte 0x41
//   XmlError error;
//   std::vector<uint8_t> buffer(XmlBase64::decodeSize(text, &error));
//   XmlBase64::decode(text, buffer.data(), buffer.size(), &error);   // complete
#pragma once
#include "support/collection/xml/xml_error.h"

#include <cstddef>
#include <cstdint>
#include <string>

enum class XmlBase64Result : int32_t { failure = 0, truncated = 1, complete = 2 };

class XmlBase64 {
public:
    // The NUL-terminated text of the bytes, held by this encoder until its next encode.
    const wchar_t* encode(const uint8_t* bytes, size_t length);

    // The number of bytes the text decodes to. A character outside the alphabet makes the text
    // unusable: 0 with XmlError::base64_illegal_character. A count of characters that is not a
    // multiple of 4 sets XmlError::base64_length_warning; otherwise the error is none.
    static size_t decodeSize(const wchar_t* text, XmlError* error);

    // Decodes into buffer (length bytes): complete when the text ended exactly as the buffer
    // filled; truncated (XmlError::base64_truncated_warning) when the text ended early; failure
    // for an illegal character or a text longer than the buffer.
    static XmlBase64Result decode(const wchar_t* text, uint8_t* buffer, size_t length, XmlError* error);

private:
    std::wstring text_;
};
