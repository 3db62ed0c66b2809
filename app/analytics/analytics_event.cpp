/*
 * Turns one event into a GET request and reports the outcome as a code instead of an exception.
 * Sending first settles the client id, from the installed product or else from the number in
 * Support.ini, then builds the address and hands it to internet_get with fixed bounds. The number
 * is shared state between runs, so it is read and written within a single turn on the file.
 */
#include "app/analytics/analytics_event.h"

#include "app/main/support_ini.h"
#include "app/submission/internet_get.h"
#include "app/submission/service_endpoints.h"
#include "framework/product/setup_info/setup_info.h"

#include <cstdlib>
#include <exception>

#include <windows.h>

namespace zel::app {

namespace {

constexpr internet_bounds analytics_bounds{2000, 5000, analytics_time_limit_ms, default_answer_size_limit};

uint32_t random_client_number() {
    const uint32_t first = static_cast<uint32_t>(std::rand());
    const uint32_t second = static_cast<uint32_t>(std::rand());
    const uint32_t third = static_cast<uint32_t>(std::rand());
    // Windows' rand gives 15 bits a call, so three calls fill 32: third takes bits 0-14, second
    // bits 15-29, and the lowest two bits of first land in 30-31. For 1, 2, 3 the result is
    // 1073807363.
    return ((first << 15 ^ second) << 15) ^ third;
}

std::wstring install_guid() {
    try {
        const std::shared_ptr<SetupInfoHolder> setup = SetupInfo::instance();
        return setup->loaded ? setup->info.installGuid : std::wstring();
    } catch (const std::exception&) {
        return std::wstring();
    }
}

} // namespace

std::wstring analytics_client_id() {
    if (std::wstring guid = install_guid(); !guid.empty()) {
        return guid;
    }
    // Runs at once must agree on one number: the read and the write are one turn on the file.
    const support_ini_turn turn;
    const std::wstring stored = read_support_string(L"GUID");
    wchar_t* end = nullptr;
    uint32_t number = static_cast<uint32_t>(std::wcstoul(stored.c_str(), &end, 10));
    // No leading digits means a new number; "12abc" counts as 12 and is written back as "12".
    if (stored.empty() || end == stored.c_str()) {
        number = random_client_number();
    }
    const std::wstring text = std::to_wstring(number);
    write_support_string(L"GUID", text);
    return text;
}

std::wstring analytics_event_url(const std::wstring& client_id, const wchar_t* category, const wchar_t* action,
                                 const wchar_t* label, uint32_t value) {
    return analytics_url() + L"?v=1&tid=" + percent_encode(default_analytics_property) + L"&t=event&cid=" +
           percent_encode(client_id) + L"&ec=" + percent_encode(category) + L"&ea=" + percent_encode(action) +
           L"&el=" + percent_encode(label) + L"&ev=" + std::to_wstring(value);
}

uint32_t send_analytics_event(const wchar_t* category, const wchar_t* action, const wchar_t* label, uint32_t value) {
    try {
        const std::wstring url = analytics_event_url(analytics_client_id(), category, action, label, value);
        std::string answer;
        return internet_get(url, analytics_bounds, answer);
    } catch (const std::exception&) {
        // An event must never end its caller's work.
        return ERROR_INTERNAL_ERROR;
    }
}

} // namespace zel::app
