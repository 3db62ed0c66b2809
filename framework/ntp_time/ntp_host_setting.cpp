// ntp_host_setting.cpp: the host list of the network clock.
#include "framework/ntp_time/ntp_host_setting.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/text/string_split.h"

#include <atomic>

namespace zel::ntp_time::detail {

namespace {

std::atomic<ntp_host_reader> installed_reader{nullptr};

} // namespace

ntp_host_reader install_ntp_host_reader(ntp_host_reader reader) noexcept {
    return installed_reader.exchange(reader);
}

std::wstring read_ntp_host_setting() {
    const ntp_host_reader reader = installed_reader.load();
    std::optional<std::wstring> setting = reader != nullptr ? reader() : std::nullopt;
    if (!setting) {
        throw exceptions::error(settings_module_not_loaded_code,
                                "settings module not loaded: the NTP host list cannot be read");
    }
    return std::move(*setting);
}

bool ntp_disabled(const std::wstring& setting) noexcept {
    return setting.empty() || setting == L"none";
}

std::vector<std::wstring> ntp_hosts(const std::wstring& setting) {
    return strings::split_to_vector(setting, L";", false, true);
}

} // namespace zel::ntp_time::detail
