// registry_info.cpp: splitting script registry paths (see registry_info.h).
#include "support/collection/script/registry_info.h"

#include "framework/core/exceptions/exceptions.h"

#include <array>
#include <string_view>
#include <utility>

HKEY RegistryInfo::separateHkey(std::wstring& text) {
    static const std::array<std::pair<std::wstring_view, HKEY>, 4> roots{{
        {L"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
        {L"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
        {L"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
        {L"HKEY_USERS", HKEY_USERS},
    }};
    const size_t separator = text.find(L'\\');
    if (separator == std::wstring::npos) {
        throw zel::exceptions::error(ERROR_BAD_FORMAT, "RegistryInfo::separateHkey");
    }
    const std::wstring_view name(text.data(), separator);
    for (const auto& [root_name, root] : roots) {
        if (name == root_name) {
            text.erase(0, separator + 1);
            return root;
        }
    }
    throw zel::exceptions::error(ERROR_INVALID_DATA, "RegistryInfo::separateHkey");
}
