// install_guid.cpp: reading, making and storing the installation GUID (see install_guid.h).
#include "framework/product/nimbrel/install_guid.h"

#include "framework/core/ini/ini_one_shot.h"
#include "framework/core/log/log_client.h"
#include "framework/core/log/log_printf.h"
#include "framework/hashing/random/random.h"
#include "framework/product/nimbrel/nimbrel_files.h"

#include <map>
#include <mutex>

#include <windows.h>

namespace zel::nimbrel {

namespace {

constexpr auto tag = log::make_tag("nimbrel_frwk");
constexpr int set_string_attempts = 3;
constexpr unsigned set_string_pause_ms = 50;

// The GUID made for each product id in this process.
std::wstring remembered_guid(const std::wstring& product_id, bool& made_now) {
    static std::mutex lock;
    static std::map<std::wstring, std::wstring> made;
    const std::lock_guard<std::mutex> guard(lock);
    auto found = made.find(product_id);
    made_now = found == made.end();
    if (made_now) {
        found = made.emplace(product_id, crypto::new_guid_text()).first;
    }
    return found->second;
}

} // namespace

namespace detail {

bool ini_set_string(const std::wstring& path, const std::wstring& section, const std::wstring& key,
                    const std::wstring& value, const pause_function& pause) {
    for (int attempt = 0; attempt < set_string_attempts; ++attempt) {
        const bool stored = ini::write_string(path, section, key, value);
        const DWORD last_error = GetLastError();
        log::log_printf_at(log::get_default_logger().get(), stored ? log::level::debug : log::level::warning, tag,
                           L"ini_SetString '%s', '%s', '%s, '%s', returned '%d-%d'", path.c_str(), section.c_str(),
                           key.c_str(), value.c_str(), stored ? 1 : 0, static_cast<int>(last_error));
        if (stored) {
            return true;
        }
        pause(set_string_pause_ms);
    }
    log::log_printf(log::get_default_logger().get(), log::level::error, tag, "%s", "ini_SetString FAILED!");
    return false;
}

} // namespace detail

bool ini_SetString(const std::wstring& path, const std::wstring& section, const std::wstring& key,
                   const std::wstring& value) {
    return detail::ini_set_string(path, section, key, value, [](unsigned milliseconds) { Sleep(milliseconds); });
}

std::wstring get_install_GUID(const std::wstring& product_id) {
    const std::wstring path = get_product_nimbrel_ini_path(product_id);
    std::wstring guid = ini::read_string(path, product_id, L"install_guid", L"");
    if (!guid.empty()) {
        return guid;
    }
    const DWORD read_error = GetLastError();
    bool made_now = false;
    guid = remembered_guid(product_id, made_now);
    if (made_now) {
        log::log_printf(log::get_default_logger().get(), log::level::warning, tag,
                        "get_install_GUID - there isn't install_guid in INI(%d). Generated a new one '%ls'",
                        static_cast<int>(read_error), guid.c_str());
    }
    if (!ini_SetString(path, product_id, L"install_guid", guid)) {
        log::log_printf(log::get_default_logger().get(), log::level::error, tag, "%s",
                        "get_install_GUID - set install_guid FAILED!");
    }
    return guid;
}

} // namespace zel::nimbrel
