#include "app/main/latest_package.h"

#include "app/main/support_ini.h"

#include "support/collection/log/support_log.h"

#include <windows.h>

namespace zel::app {

namespace {

constexpr const wchar_t* latest_key = L"LatestPackage";
constexpr const wchar_t* unsent_key = L"UnsentPackage";

bool write_key(const wchar_t* key, const std::wstring& value) {
    if (write_support_string(key, value)) {
        return true;
    }
    const DWORD error = GetLastError();
    support_log("%S could not be written to Support.ini (code %lu)", key, error);
    SetLastError(error);
    return false;
}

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
    const bool unsent_recorded = sent || write_key(unsent_key, path);
    return write_key(latest_key, path) && unsent_recorded;
}

} // namespace zel::app
