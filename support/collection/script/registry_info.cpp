// registry_info.cpp: splitting script registry paths (see registry_info.h).
#include "support/collection/script/registry_info.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/registry/registry.h"

#include <array>
#include <string_view>
#include <utility>

namespace {

// long_name must view a whole string literal: longName returns its data() as a C string, which
// relies on the terminating null behind the view.
struct root_names {
    std::wstring_view long_name;
    const wchar_t* short_name;
    HKEY root;
};

const std::array<root_names, 4>& roots() {
    static const std::array<root_names, 4> names{{
        {L"HKEY_CLASSES_ROOT", L"HKCR", HKEY_CLASSES_ROOT},
        {L"HKEY_CURRENT_USER", L"HKCU", HKEY_CURRENT_USER},
        {L"HKEY_LOCAL_MACHINE", L"HKLM", HKEY_LOCAL_MACHINE},
        {L"HKEY_USERS", L"HKU", HKEY_USERS},
    }};
    return names;
}

} // namespace

// The initializers run in the order the members are declared, root before subkey. separateHkey
// therefore cuts the root name off text before the rest is moved into subkey; declaring subkey
// first would break this.
RegistryInfo::RegistryInfo(std::wstring text) : root(separateHkey(text)), subkey(std::move(text)) {
    if (zel::registry::value_exists(root, subkey.c_str(), nullptr)) {
        return;
    }
    // The whole text was tried first, so a split happens only when that probe fails. If the second
    // probe fails too, subkey keeps the whole text and valueName stays empty.
    auto [key, value] = separateValueName(subkey);
    if (!value.empty() && zel::registry::value_exists(root, key.c_str(), value.c_str())) {
        subkey = std::move(key);
        valueName = std::move(value);
    }
}

std::pair<std::wstring, std::wstring> RegistryInfo::separateValueName(const std::wstring& text) {
    const size_t separator = text.rfind(L'\\');
    if (separator == std::wstring::npos) {
        return {text, L""};
    }
    return {text.substr(0, separator), text.substr(separator + 1)};
}

const wchar_t* RegistryInfo::longName(HKEY root) noexcept {
    for (const auto& names : roots()) {
        if (names.root == root) {
            return names.long_name.data();
        }
    }
    return nullptr;
}

const wchar_t* RegistryInfo::shortName(HKEY root) noexcept {
    for (const auto& names : roots()) {
        if (names.root == root) {
            return names.short_name;
        }
    }
    return nullptr;
}

HKEY RegistryInfo::separateHkey(std::wstring& text) {
    const size_t separator = text.find(L'\\');
    if (separator == std::wstring::npos) {
        throw zel::exceptions::error(ERROR_BAD_FORMAT, "RegistryInfo::separateHkey");
    }
    // The view points into text, so it must not be used after the erase. For "HKEY_USERS\S" the
    // separator is 10, and erasing 11 characters leaves "S".
    const std::wstring_view name(text.data(), separator);
    for (const auto& names : roots()) {
        if (name == names.long_name) {
            text.erase(0, separator + 1);
            return names.root;
        }
    }
    // Only long names are compared, so "HKLM\x" ends here as well.
    throw zel::exceptions::error(ERROR_INVALID_DATA, "RegistryInfo::separateHkey");
}
