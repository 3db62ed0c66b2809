#include "app/ui/precheck/security_center.h"

#include "framework/core/handles/com_handles.h"
#include "framework/core/text/nocase.h"

namespace zel::app {

namespace {

bool starts_with_nocase(const std::wstring& text, const wchar_t* prefix) {
    const std::size_t length = wcslen(prefix);
    return text.size() >= length && nocase::compare(std::wstring_view(text).substr(0, length), prefix) == 0;
}

} // namespace

bool is_foreign_antivirus(const std::wstring& display_name) {
    if (starts_with_nocase(display_name, L"velmora") || starts_with_nocase(display_name, L"ostrel")) {
        return false;
    }
    return !(display_name.size() == 16 && starts_with_nocase(display_name, L"Windows Defender"));
}

other_antivirus query_security_center_products(std::wstring& names, const support::wmi_connector& connect) {
    const win::com_apartment apartment(COINIT_MULTITHREADED);
    if (!apartment.usable()) {
        return other_antivirus::none;
    }
    bool found = false;
    for (const wchar_t* space : support::security_center_namespaces) {
        // A connection or enumeration that fails simply finds nothing in that namespace.
        const Microsoft::WRL::ComPtr<IWbemServices> services = connect(space);
        if (!services) {
            continue;
        }
        const bool whole = support::for_each_wmi_instance(services.Get(), L"AntiVirusProduct", [&](IWbemClassObject* product) {
            const std::optional<std::wstring> name = support::wmi_string_property(product, L"displayName");
            if (name && is_foreign_antivirus(*name)) {
                names += *name + L",";
                found = true;
            }
        });
        if (!whole) {
            return other_antivirus::not_known;
        }
    }
    return found ? other_antivirus::found : other_antivirus::none;
}

other_antivirus query_security_center_products(std::wstring& names) {
    return query_security_center_products(names, &support::connect_security_center);
}

} // namespace zel::app
