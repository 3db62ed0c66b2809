// value.cpp: conversions and comparison of settings values (see value.h).
#include "framework/settings/values/value.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/text/nocase.h"

#include <gsl/narrow>

#include <cerrno>
#include <cwchar>

namespace zel::settings_lite {

namespace {

// Converts a setting between its kinds and compares two settings. Each conversion switches on
// kind(), the index of the active variant member, so the std::get in a branch matches what is
// stored. Text goes through parse_decimal or text_to_bool, which report bad text with a message; a
// kind with no conversion to the target throws this code instead. isEqual is built on the same
// conversions and turns their errors into false.
constexpr std::int32_t invalid_datatype = 1804;

[[noreturn]] void throw_conversion(const std::wstring& text, const wchar_t* target, const wchar_t* reason) {
    throw exceptions::error(L"cannot convert value '" + text + L"' to " + target + L": " + reason);
}

// Base-10 parse with C semantics; `parse` is wcstol or wcstoll.
template <class Result, class Parse>
Result parse_decimal(const std::wstring& text, const wchar_t* target, Parse parse) {
    const wchar_t* start = text.c_str();
    wchar_t* end = nullptr;
    // wcstol and wcstoll set errno on overflow but never clear it, so an ERANGE left by an earlier
    // call would make a good number fail below.
    errno = 0;
    const auto number = parse(start, &end, 10);
    // No digits were consumed, as with L"" or L"abc". Text after the digits is accepted: L"12abc"
    // gives 12.
    if (end == start) {
        throw_conversion(text, target, L"parse error");
    }
    if (errno == ERANGE) {
        throw_conversion(text, target, L"out of range");
    }
    // On Windows long has 32 bits, so wcstol itself reports ERANGE for L"2147483648" and the cast
    // to int32 loses nothing.
    return static_cast<Result>(number);
}

// Only the words ignore case. Nothing is trimmed and no number is parsed, so L" 1" and L"2" throw
// although int32 2 converts to true.
bool text_to_bool(const std::wstring& text) {
    if (text == L"1" || nocase::compare(text, L"true") == 0) {
        return true;
    }
    if (text == L"0" || nocase::compare(text, L"false") == 0) {
        return false;
    }
    throw exceptions::error(L"cannot convert value '" + text + L"' to bool: parse error");
}

} // namespace

bool Value::toBool() const {
    switch (kind()) {
    case value_kind::boolean: return std::get<bool>(content_);
    case value_kind::int32: return std::get<std::int32_t>(content_) != 0;
    case value_kind::int64: return std::get<std::int64_t>(content_) != 0;
    case value_kind::string: return text_to_bool(std::get<std::wstring>(content_));
    default: throw exceptions::error(invalid_datatype);
    }
}

std::int32_t Value::toInt32() const {
    switch (kind()) {
    case value_kind::boolean: return std::get<bool>(content_) ? 1 : 0;
    case value_kind::int32: return std::get<std::int32_t>(content_);
    case value_kind::int64: return gsl::narrow<std::int32_t>(std::get<std::int64_t>(content_));
    case value_kind::string:
        return parse_decimal<std::int32_t>(std::get<std::wstring>(content_), L"int32", std::wcstol);
    default: throw exceptions::error(invalid_datatype);
    }
}

std::int64_t Value::toInt64() const {
    switch (kind()) {
    case value_kind::boolean: return std::get<bool>(content_) ? 1 : 0;
    case value_kind::int32: return std::get<std::int32_t>(content_);
    case value_kind::int64: return std::get<std::int64_t>(content_);
    case value_kind::string:
        return parse_decimal<std::int64_t>(std::get<std::wstring>(content_), L"int64", std::wcstoll);
    default: throw exceptions::error(invalid_datatype);
    }
}

std::wstring Value::toString() const {
    switch (kind()) {
    // Digits rather than words, so that toInt32 and toInt64 can parse the text back as well as
    // toBool.
    case value_kind::boolean: return std::get<bool>(content_) ? L"1" : L"0";
    case value_kind::int32: return std::to_wstring(std::get<std::int32_t>(content_));
    case value_kind::int64: return std::to_wstring(std::get<std::int64_t>(content_));
    case value_kind::string: return std::get<std::wstring>(content_);
    default: throw exceptions::error(invalid_datatype);
    }
}

StringList Value::toStringList() const {
    switch (kind()) {
    // The text becomes one item and is not split at ';': L"a;b" gives a list holding just L"a;b".
    case value_kind::string: return {std::get<std::wstring>(content_)};
    case value_kind::string_list: return std::get<StringList>(content_);
    default: throw exceptions::error(invalid_datatype);
    }
}

bool Value::isEqual(const Value& other) const {
    if (empty()) {
        return other.empty();
    }
    try {
        switch (kind()) {
        case value_kind::boolean: return std::get<bool>(content_) == other.toBool();
        case value_kind::int32: return std::get<std::int32_t>(content_) == other.toInt32();
        case value_kind::int64: return std::get<std::int64_t>(content_) == other.toInt64();
        case value_kind::string: return std::get<std::wstring>(content_) == other.toString();
        // Empty was answered before the switch, so this is the list kind. A string on the other
        // side becomes a one-item list: {L"a"} equals L"a", while L"a" does not equal {L"a"}
        // because toString refuses lists.
        default: return std::get<StringList>(content_) == other.toStringList();
        }
    } catch (const exceptions::error&) {
        return false;
    }
}

} // namespace zel::settings_lite
