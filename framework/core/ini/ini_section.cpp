// ini_section.cpp: the INI tree's sections, dotted paths and typed getters (see ini_section.h).
#include "framework/core/ini/ini_section.h"

#include "framework/core/exceptions/exceptions.h"

#include <algorithm>
#include <stdexcept>

#include <windows.h>

namespace zel::ini {

namespace {

// Splits "first.rest" at its first '.'; rest is absent without a '.'.
struct path_head {
    std::wstring_view first;
    std::wstring_view rest;
    bool has_rest;
};

path_head split_path(std::wstring_view path) {
    const std::size_t dot = path.find(L'.');
    if (dot == std::wstring_view::npos) {
        return {path, {}, false};
    }
    return {path.substr(0, dot), path.substr(dot + 1), true};
}

// Finds the key and sets the last error to 0 or 3.
const std::wstring* find_value(const section::values_map& values, std::wstring_view key) {
    const auto found = values.find(key);
    SetLastError(found == values.end() ? ERROR_PATH_NOT_FOUND : ERROR_SUCCESS);
    return found == values.end() ? nullptr : &found->second;
}

// Decimal conversion as std::stoi/std::stoll read it (blanks, sign, digits, the rest ignored);
// text that is no number in range gives the default with last error 1804.
template <class Number, class Convert>
Number get_number(const section::values_map& values, std::wstring_view key, Number default_value, Convert convert) {
    const std::wstring* text = find_value(values, key);
    if (text == nullptr) {
        return default_value;
    }
    try {
        return convert(*text);
    } catch (const std::logic_error&) {  // invalid_argument and out_of_range
        SetLastError(ERROR_INVALID_DATATYPE);
        return default_value;
    }
}

template <class Map>
std::vector<std::wstring> names_of(const Map& map) {
    std::vector<std::wstring> names;
    names.reserve(map.size());
    for (const auto& entry : map) {
        names.push_back(entry.first);
    }
    return names;
}

} // namespace

const section& section::empty() {
    // Never destroyed: lookups may still run in at-exit actions after static destructors.
    static const section* const instance = new section();
    return *instance;
}

namespace {
// Built during start-up; a function-local static so that lookups from other units'
// initialisers, whatever the link order, find it too.
[[maybe_unused]] const bool empty_section_ready = (section::empty(), true);
} // namespace

std::size_t section_depth(std::wstring_view path) noexcept {
    return static_cast<std::size_t>(std::count(path.begin(), path.end(), L'.')) + 1;
}

section& section::get_or_create_child(std::wstring name) {
    return children_.try_emplace(std::move(name)).first->second;
}

section& section::get_or_create_section(std::wstring path) {
    if (section_depth(path) > max_section_depth) {
        throw exceptions::error(ERROR_INVALID_PARAMETER, "INI section path nested too deep");
    }
    section* current = this;
    for (;;) {
        const std::size_t dot = path.find(L'.');
        if (dot == std::wstring::npos) {
            return current->get_or_create_child(std::move(path));
        }
        current = &current->get_or_create_child(path.substr(0, dot));
        path.erase(0, dot + 1);
    }
}

const section& section::find_section(std::wstring_view path) const {
    const section* current = this;
    for (;;) {
        const path_head head = split_path(path);
        const auto child = current->find_child(head.first);
        if (child == current->children_.end()) {
            return empty();
        }
        if (!head.has_rest) {
            return child->second;
        }
        current = &child->second;
        path = head.rest;
    }
}

bool section::has_section(std::wstring_view path) const {
    return &find_section(path) != &empty();
}

std::int32_t section::get_int(std::wstring_view key, std::int32_t default_value) const {
    return get_number(values_, key, default_value, [](const std::wstring& text) { return std::stoi(text); });
}

std::int64_t section::get_int64(std::wstring_view key, std::int64_t default_value) const {
    return get_number(values_, key, default_value,
                      [](const std::wstring& text) { return static_cast<std::int64_t>(std::stoll(text)); });
}

std::wstring section::get_string(std::wstring_view key, const std::wstring& default_value) const {
    const std::wstring* value = find_value(values_, key);
    return value != nullptr ? *value : default_value;
}

std::vector<std::wstring> section::get_sections() const {
    return names_of(children_);
}

std::vector<std::wstring> section::get_values() const {
    return names_of(values_);
}

std::size_t section::erase_value(std::wstring_view key) {
    const auto found = values_.find(key);
    if (found == values_.end()) {
        return 0;
    }
    values_.erase(found);
    return 1;
}

void section::clear() noexcept {
    children_.clear();
    values_.clear();
}

} // namespace zel::ini
