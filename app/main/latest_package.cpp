#include "app/main/latest_package.h"

#include "app/main/support_ini.h"

namespace zel::app {

namespace {

constexpr const wchar_t* latest_key = L"LatestPackage";
constexpr const wchar_t* unsent_key = L"UnsentPackage";

} // namespace

latest_package read_latest_package() {
    const support_ini_reading settings = read_support_settings();
    latest_package latest;
    latest.path = settings.text(latest_key).value_or(std::wstring());
    latest.sent = latest.path.empty() || settings.text(unsent_key) != latest.path;
    return latest;
}

bool record_latest_package(const std::wstring& path, bool sent) {
    const support_ini_turn turn;
    // A package that was not sent is named as such before it becomes the latest one.
    const bool unsent_recorded = sent || write_support_string_or_log(unsent_key, path);
    return write_support_string_or_log(latest_key, path) && unsent_recorded;
}

} // namespace zel::app
