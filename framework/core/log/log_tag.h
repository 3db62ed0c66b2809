// log_tag.h: the component tag carried by every log record.
//
// A tag is 12 bytes: at most 11 characters of a component name and zero bytes after them, so
// the twelfth byte is always zero and the tag prints as a C string.
//
//   constexpr zel::log::tag tasks_tag = zel::log::make_tag("tasks");
//   zel::log::tag t = zel::log::make_tag_from_wide(L"net_diag", 8);
#pragma once
#include <array>
#include <cstddef>
#include <string_view>

namespace zel::log {

struct tag {
    std::array<char, 12> bytes{};

    const char* c_str() const noexcept { return bytes.data(); }
    bool operator==(const tag&) const = default;
};

// The first min(length, 11) characters of name (a null name gives the all-zero tag).
constexpr tag make_tag(const char* name, size_t length) noexcept {
    tag result;
    if (name != nullptr) {
        for (size_t i = 0; i < length && i < result.bytes.size() - 1; ++i) {
            result.bytes[i] = name[i];
        }
    }
    return result;
}

constexpr tag make_tag(std::string_view name) noexcept {
    return make_tag(name.data(), name.size());
}

// The UTF-8 form of length wide characters of name, cut to its first 11 bytes.
tag make_tag_from_wide(const wchar_t* name, size_t length);

} // namespace zel::log
