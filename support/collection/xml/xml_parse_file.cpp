// xml_parse_file.cpp: XmlNode::parseFile, reading a document from a file in UTF-16 or UTF-8
// (see xml_node.h).
#include "support/collection/xml/xml_node.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/handles/handle.h"
#include "framework/core/text/string_conversion.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include <windows.h>

namespace {

// The whole file, or none when it cannot be opened or read; std::bad_alloc when it is larger
// than the model parses or cannot be held.
std::optional<std::string> read_file(const wchar_t* path) {
    const zel::win::unique_handle file(
        CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER size{};
    if (!file || !GetFileSizeEx(file.get(), &size)) {
        return std::nullopt;
    }
    if (static_cast<uint64_t>(size.QuadPart) > XmlNode::max_document_characters * sizeof(wchar_t)) {
        throw std::bad_alloc();
    }
    std::string bytes(static_cast<size_t>(size.QuadPart), '\0');
    DWORD done = 0;
    if (!bytes.empty() && !ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr)) {
        return std::nullopt;
    }
    bytes.resize(done);
    return bytes;
}

bool starts_with(const std::string& bytes, std::string_view mark) {
    return std::string_view(bytes).starts_with(mark);
}

// The system's statistical test decides between UTF-16 (little-endian) and UTF-8; a byte-order
// mark of either is skipped. UTF-8 that cannot be converted gives an empty text.
std::wstring document_text(const std::string& bytes) {
    if (IsTextUnicode(bytes.data(), static_cast<int>(bytes.size()), nullptr)) {
        const size_t skip = starts_with(bytes, "\xFF\xFE") ? 2 : 0;
        std::wstring text((bytes.size() - skip) / sizeof(wchar_t), L'\0');
        std::memcpy(text.data(), bytes.data() + skip, text.size() * sizeof(wchar_t));
        return text;
    }
    const size_t skip = starts_with(bytes, "\xEF\xBB\xBF") ? 3 : 0;
    try {
        return zel::to_wide(std::string_view(bytes).substr(skip));
    } catch (const zel::exceptions::error&) {
        return {};
    }
}

} // namespace

XmlNode XmlNode::parseFile(const wchar_t* path, XmlResults* results) {
    XmlResults ignored;
    XmlResults& out = results != nullptr ? *results : ignored;
    out.line = 0;
    out.column = 0;
    std::wstring text;
    try {
        const std::optional<std::string> bytes = read_file(path);
        if (!bytes) {
            out.error = XmlError::file_not_found;
            return XmlNode();
        }
        if (bytes->empty()) {
            out.error = XmlError::no_xml_data;
            return XmlNode();
        }
        text = document_text(*bytes);
    } catch (const std::bad_alloc&) {
        out.error = XmlError::character_conversion;
        return XmlNode();
    }
    return parseText(text.c_str(), L"Products", &out);
}
