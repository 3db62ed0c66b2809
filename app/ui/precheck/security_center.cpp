/*
 * Turns the Security Center's product list into one verdict plus a list of names.
 * walk_security_center drives the connections and applies the bound; the callback given to it
 * reads each product's display name and collects the ones is_foreign_antivirus accepts, and the
 * outer function maps the findings to none, found or not_known.
 */
#include "app/ui/precheck/security_center.h"

#include "framework/core/text/nocase.h"

#include <optional>
#include <vector>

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
    // "Windows Defender" has 16 characters, so the length and the prefix together demand the whole
    // name; a longer name that merely starts with it counts as foreign.
    return !(display_name.size() == 16 && starts_with_nocase(display_name, L"Windows Defender"));
}

other_antivirus query_security_center_products(std::wstring& names, std::chrono::milliseconds bound,
                                               const support::wmi_connector& connect) {
    const support::security_center_findings<std::wstring> findings = support::walk_security_center<std::wstring>(
        connect,
        [](IWbemServices* services, const support::walk_clock& clock, std::vector<std::wstring>& foreign) {
            return support::for_each_wmi_instance(
                services, L"AntiVirusProduct",
                [&](IWbemClassObject* product) {
                    const std::optional<std::wstring> name = support::wmi_string_property(product, L"displayName");
                    if (name && is_foreign_antivirus(*name)) {
                        foreign.push_back(*name);
                    }
                },
                clock);
        },
        bound);
    // names is left untouched here, so a partial walk does not pass for a complete list.
    if (!findings.known) {
        return other_antivirus::not_known;
    }
    for (const std::wstring& name : findings.found) {
        names += name + L",";
    }
    return findings.found.empty() ? other_antivirus::none : other_antivirus::found;
}

other_antivirus query_security_center_products(std::wstring& names, std::chrono::milliseconds bound) {
    return query_security_center_products(names, bound, &support::connect_security_center);
}

} // namespace zel::app
