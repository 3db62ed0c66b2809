// value.h: zel::settings_lite::Value, the value of one setting as every store hands it on.
//
// Exactly one of six kinds (0 empty, 1 bool, 2 int32, 3 int64, 4 wide string, 5 list of wide
// strings) plus an isDefault flag that the settings accessor sets when a read answers with a
// default. Conversions between kinds follow fixed rules: text parses as C's wcstol/wcstoll do
// (leading blanks, a sign, digits up to the first other character), text becomes bool only from
// "1", "0", "true" and "false"; a kind that cannot convert throws zel::exceptions::error 1804,
// an int64 too large for int32 gsl::narrowing_error. isEqual converts the other value to this
// value's kind, so it is not symmetric: int32 5 equals "05", "05" does not equal int32 5.
//
//   zel::settings_lite::Value v(L" 42");
//   v.toInt32();                              // 42
//   zel::settings_lite::Value(std::int32_t{5}).isEqual(zel::settings_lite::Value(L"05"));  // true
#pragma once
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace zel::settings_lite {

using StringList = std::vector<std::wstring>;

namespace value_kind {
inline constexpr std::int32_t empty = 0;
inline constexpr std::int32_t boolean = 1;
inline constexpr std::int32_t int32 = 2;
inline constexpr std::int32_t int64 = 3;
inline constexpr std::int32_t string = 4;
inline constexpr std::int32_t string_list = 5;
} // namespace value_kind

class Value {
public:
    bool isDefault = false;

    Value() = default;
    explicit Value(bool content) : content_(content) {}
    explicit Value(std::int32_t content) : content_(content) {}
    explicit Value(std::int64_t content) : content_(content) {}
    explicit Value(std::wstring content) : content_(std::move(content)) {}
    explicit Value(const wchar_t* content) : content_(std::wstring(content)) {}
    explicit Value(StringList content) : content_(std::move(content)) {}

    std::int32_t kind() const noexcept { return static_cast<std::int32_t>(content_.index()); }
    bool empty() const noexcept { return kind() == value_kind::empty; }

    bool toBool() const;
    std::int32_t toInt32() const;
    std::int64_t toInt64() const;
    std::wstring toString() const;
    StringList toStringList() const;

    // Converts `other` to this value's kind and compares; a conversion error (1804, parse)
    // gives false, a narrowing error passes. isDefault is not compared.
    bool isEqual(const Value& other) const;

private:
    std::variant<std::monostate, bool, std::int32_t, std::int64_t, std::wstring, StringList> content_;
};

} // namespace zel::settings_lite
