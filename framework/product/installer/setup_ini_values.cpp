// setup_ini_values.cpp: lenient setup.ini value readers (see setup_ini_values.h).
#include "framework/product/installer/setup_ini_values.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/log/log_client.h"
#include "framework/core/text/base64.h"
#include "framework/core/text/hex_text.h"
#include "framework/core/text/utf8.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include <windows.h>

namespace zel::rigwell::detail {

namespace {

// Turns single setup.ini values into numbers, bytes and text, with a fallback where the text is
// unusable. The two integer readers share one helper that detects malformed text through the
// thread's last error, and the version reader adds a range check to the 64-bit one. The
// hexadecimal and base64 readers get the text from their caller and use section and key only to
// name it in a warning.
constexpr auto rigwell_tag = log::make_tag("rigwell");

// The typed getters leave ERROR_INVALID_DATATYPE when the key exists but is no number.
template <class Number, class Getter>
Number read_number(const ini::section& section, std::wstring_view section_path, std::wstring_view key,
                   Number default_value, Getter get) {
    // Nothing may come between this call and the GetLastError check, since another call could
    // overwrite the thread's error code.
    const Number value = get(section, key, default_value);
    if (GetLastError() == ERROR_INVALID_DATATYPE) {
        warn_malformed(section_path, key, section.get_string(key, L""));
    }
    return value;
}

} // namespace

void warn_malformed(std::wstring_view section_path, std::wstring_view key, std::wstring_view text) {
    // read_hex calls this from inside its catch handler; an exception escaping here would make the
    // reader throw after all.
    try {
        log::make_log_line(log::level::warning, rigwell_tag)
            << "setup.ini [" << utf16_to_utf8(section_path) << "] " << utf16_to_utf8(key) << "='"
            << utf16_to_utf8(text) << "' cannot be read; taken as absent";
    } catch (...) {
        // A warning that cannot be built is not worth failing the read for.
    }
}

int32_t read_int(const ini::section& section, std::wstring_view section_path, std::wstring_view key,
                 int32_t default_value) {
    return read_number(section, section_path, key, default_value,
                       [](const ini::section& s, std::wstring_view k, int32_t d) { return s.get_int(k, d); });
}

int64_t read_int64(const ini::section& section, std::wstring_view section_path, std::wstring_view key,
                   int64_t default_value) {
    return read_number(section, section_path, key, default_value,
                       [](const ini::section& s, std::wstring_view k, int64_t d) { return s.get_int64(k, d); });
}

uint32_t read_version(const ini::section& section, std::wstring_view section_path, std::wstring_view key) {
    // Read as 64 bits so that large unsigned and negative values both fit: 4294967295 and -1 each
    // become 0xFFFFFFFF, while 4294967296 is refused.
    const int64_t value = read_int64(section, section_path, key, 0);
    if (value < INT32_MIN || value > static_cast<int64_t>(UINT32_MAX)) {
        warn_malformed(section_path, key, section.get_string(key, L""));
        return 0;
    }
    return static_cast<uint32_t>(value);
}

std::optional<uint32_t> parse_unsigned(const std::wstring& text) {
    const wchar_t* begin = text.c_str();
    wchar_t* end = nullptr;
    // wcstoul does not clear errno on success, so an old ERANGE would make a good number look too
    // large.
    errno = 0;
    // unsigned long is 32 bits here, so ERANGE marks a number beyond 32 bits.
    const unsigned long value = std::wcstoul(begin, &end, 10);
    // end stays at begin when there are no digits, which tells such text from a real 0; "12abc"
    // gives 12.
    if (end == begin || errno == ERANGE) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

int64_t leading_int64(const std::wstring& text) {
    return std::wcstoll(text.c_str(), nullptr, 10);
}

int32_t leading_int(const std::wstring& text) {
    return _wtoi(text.c_str());
}

std::vector<uint8_t> read_hex(std::wstring_view section_path, std::wstring_view key, const std::wstring& text) {
    try {
        return strings::hex_to_bytes(text);
    } catch (const exceptions::error&) {
        warn_malformed(section_path, key, text);
        return {};
    }
}

std::wstring read_base64_utf16(std::wstring_view section_path, std::wstring_view key, const std::wstring& text) {
    // An absent value is normal and must not reach the check below, which would warn about it.
    if (text.empty()) {
        return {};
    }
    const std::vector<uint8_t> bytes = base64_decode(text);
    if (bytes.empty()) {
        warn_malformed(section_path, key, text);
        return {};
    }
    // The halved size rounds down, keeping 2 * i + 1 within the bytes: 5 bytes give 2 characters.
    std::wstring result(bytes.size() / 2, L'\0');
    for (size_t i = 0; i < result.size(); ++i) {
        // The low byte comes first, so 0x41 0x00 becomes "A".
        result[i] = static_cast<wchar_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    }
    return result;
}

} // namespace zel::rigwell::detail
