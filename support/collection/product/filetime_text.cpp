// filetime_text.cpp: the date texts of the product reports (see filetime_text.h).
#include "support/collection/product/filetime_text.h"

#include <ctime>
#include <cwchar>

namespace zel::support {

namespace {

// Converts between seconds since 1970, FILETIME counts and a printable date. Both number
// conversions share the same offset and step size, so whole seconds survive a round trip, while
// the text goes through SYSTEMTIME and std::tm with no time zone shift.
constexpr int64_t seconds_from_1601_to_1970 = 11644473600;
constexpr int64_t filetime_steps_per_second = 10000000;
constexpr size_t date_text_capacity = 260;

} // namespace

std::wstring filetime_to_text(const FILETIME& time) {
    SYSTEMTIME system{};
    if (!FileTimeToSystemTime(&time, &system)) {
        return {};
    }
    std::tm parts{};
    parts.tm_sec = system.wSecond;
    parts.tm_min = system.wMinute;
    parts.tm_hour = system.wHour;
    parts.tm_mday = system.wDay;
    // SYSTEMTIME counts months from 1 and holds the full year, std::tm counts from 0 and from
    // 1900: November 2023 becomes 10 and 123.
    parts.tm_mon = system.wMonth - 1;
    parts.tm_year = system.wYear - 1900;
    parts.tm_wday = system.wDayOfWeek;
    parts.tm_isdst = 0;
    wchar_t text[date_text_capacity] = {};
    const size_t length = std::wcsftime(text, date_text_capacity, L"%x %X", &parts);
    return std::wstring(text, length);
}

FILETIME time_t_to_filetime(int64_t seconds) noexcept {
    // For example, 1700000000 gives 13344473600 seconds since 1601, or 133444736000000000 steps.
    const uint64_t steps = static_cast<uint64_t>(seconds + seconds_from_1601_to_1970) * filetime_steps_per_second;
    return FILETIME{static_cast<DWORD>(steps), static_cast<DWORD>(steps >> 32)};
}

int64_t seconds_since_1970(const FILETIME& time) noexcept {
    const auto steps = static_cast<int64_t>((static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
    // Division rounds toward zero, so 9,999,999 steps after or before 1970 both give 0.
    return (steps - seconds_from_1601_to_1970 * filetime_steps_per_second) / filetime_steps_per_second;
}

} // namespace zel::support
