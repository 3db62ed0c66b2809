// ntp_host_setting.cpp: the host list of the network clock.
#include "framework/ntp_time/ntp_host_setting.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/text/string_split.h"
#include "framework/settings/module/settings_module_ifc.h"

#include <atomic>

namespace zel::ntp_time::detail {

namespace {

std::atomic<ntp_host_reader> test_reader{nullptr};

std::optional<std::wstring> read_through_loaded_settings_module() {
    // The shared pointer keeps the module alive while the setting is read.
    const std::shared_ptr<settings::ISettingsModule> loaded = settings::FindLoadedSettingsModule();
    if (!loaded) {
        return std::nullopt;
    }
    // An unset value comes back as an empty string, not as nullopt: empty means synchronisation is
    // off, whereas nullopt makes read_ntp_host_setting throw.
    return loaded->GetStringOrDefault(settings::VelmoraPropertyPath(L"common", L"NtpHostNames"), L"");
}

} // namespace

ntp_host_reader set_ntp_host_reader_for_test(ntp_host_reader reader) noexcept {
    return test_reader.exchange(reader);
}

std::wstring read_ntp_host_setting() {
    const ntp_host_reader reader = test_reader.load();
    // A test reader replaces the settings module completely; if it returns nullopt, that leads to
    // the same 1168.
    std::optional<std::wstring> setting = reader != nullptr ? reader() : read_through_loaded_settings_module();
    if (!setting) {
        throw exceptions::error(settings_module_not_loaded_code,
                                "settings module not loaded: the NTP host list cannot be read");
    }
    return std::move(*setting);
}

bool ntp_disabled(const std::wstring& setting) noexcept {
    // The comparison is exact, so "None" or " none" counts as a host list.
    return setting.empty() || setting == L"none";
}

// "a;;b;a" gives a and b. A setting of ";" gives an empty list although ntp_disabled returns false
// for it, so callers must handle having no hosts.
std::vector<std::wstring> ntp_hosts(const std::wstring& setting) {
    return strings::split_to_vector(setting, L";", false, true);
}

} // namespace zel::ntp_time::detail
