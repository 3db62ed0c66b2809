// version_info_walk.cpp: the VS_VERSIONINFO walk (see version_info_walk.h).
#include "framework/product/identity/version_info_walk.h"

#include <cstdint>
#include <cstring>
#include <optional>

#include <windows.h>

namespace zel::product {

namespace {

constexpr std::size_t header_size = 6;  // length, value length, type
constexpr uint16_t text_value = 1;

std::size_t align4(std::size_t offset) {
    return (offset + 3) & ~std::size_t{3};
}

uint16_t read16(const uint8_t* at) {
    uint16_t value;
    std::memcpy(&value, at, sizeof(value));
    return value;
}

// The number of wide characters before the terminator in [begin, begin + bytes), or nothing
// when the terminator is missing.
std::optional<std::size_t> terminated_length(const uint8_t* begin, std::size_t bytes) {
    for (std::size_t index = 0; index + 1 < bytes; index += 2) {
        if (read16(begin + index) == 0) {
            return index / 2;
        }
    }
    return std::nullopt;
}

// One node; offsets are relative to the node's first byte.
struct node {
    const uint8_t* begin;
    std::size_t length;
    const wchar_t* key;
    std::size_t value_offset;
    std::size_t children_offset;
};

std::optional<node> read_node(const uint8_t* begin, std::size_t available) {
    if (available < header_size) {
        return std::nullopt;
    }
    const std::size_t length = read16(begin);
    if (length < header_size || length > available) {
        return std::nullopt;
    }
    const std::optional<std::size_t> key_chars = terminated_length(begin + header_size, length - header_size);
    if (!key_chars) {
        return std::nullopt;
    }
    const uint16_t value_length = read16(begin + 2);
    const std::size_t value_bytes = read16(begin + 4) == text_value ? value_length * std::size_t{2} : value_length;
    const std::size_t value_offset = align4(header_size + (*key_chars + 1) * 2);
    return node{begin, length, reinterpret_cast<const wchar_t*>(begin + header_size), value_offset,
                align4(value_offset + value_bytes)};
}

bool key_is(const node& n, const wchar_t* key) {
    return CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, n.key, -1, key, -1) == CSTR_EQUAL;
}

// Calls visit for each child of parent until visit returns a non-null text, which is returned.
template <class Visit>
const wchar_t* for_each_child(const node& parent, Visit visit) {
    for (std::size_t offset = parent.children_offset; offset < parent.length;) {
        const std::optional<node> child = read_node(parent.begin + offset, parent.length - offset);
        if (!child) {
            return nullptr;
        }
        if (const wchar_t* found = visit(*child)) {
            return found;
        }
        offset += align4(child->length);
    }
    return nullptr;
}

// The string's value: the text from the first 32-bit boundary after the key, when it ends
// inside the node.
const wchar_t* string_value(const node& string) {
    if (string.value_offset >= string.length ||
        !terminated_length(string.begin + string.value_offset, string.length - string.value_offset)) {
        return nullptr;
    }
    return reinterpret_cast<const wchar_t*>(string.begin + string.value_offset);
}

} // namespace

const wchar_t* find_product_id(const void* block, std::size_t size) noexcept {
    const std::optional<node> root = block ? read_node(static_cast<const uint8_t*>(block), size) : std::nullopt;
    if (!root) {
        return nullptr;
    }
    return for_each_child(*root, [](const node& file_info) -> const wchar_t* {
        if (!key_is(file_info, L"StringFileInfo")) {
            return nullptr;
        }
        return for_each_child(file_info, [](const node& table) {
            return for_each_child(table, [](const node& string) -> const wchar_t* {
                return key_is(string, L"ProductId") ? string_value(string) : nullptr;
            });
        });
    });
}

} // namespace zel::product
