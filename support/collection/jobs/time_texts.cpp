// time_texts.cpp: clock and span texts (see time_texts.h).
#include "support/collection/jobs/time_texts.h"

#include "support/collection/product/filetime_text.h"

#include "framework/core/exceptions/format.h"

namespace zel::support_fwk {

namespace {

// Turns FILETIMEs and second counts into texts of fixed layout. The date and span texts take their
// fields from this conversion, which gives all zeros when Windows refuses the value.
// running_time_text needs no calendar and divides the seconds directly.
SYSTEMTIME system_time(const FILETIME& time) noexcept {
    SYSTEMTIME converted{};
    if (!FileTimeToSystemTime(&time, &converted)) {
        converted = SYSTEMTIME{};
    }
    return converted;
}

} // namespace

std::string date_time_text(const FILETIME& time) {
    const SYSTEMTIME t = system_time(time);
    // The width 2 is a minimum: 5 ms prints as 05, 500 ms as 500.
    return format("%02d/%02d/%d  %02d:%02d:%02d:%02d", t.wMonth, t.wDay, t.wYear, t.wHour, t.wMinute, t.wSecond,
                  t.wMilliseconds);
}

std::string install_date_text(uint32_t seconds) {
    return date_time_text(support::time_t_to_filetime(seconds));
}

std::string iso_date_time_text(int64_t seconds) {
    const SYSTEMTIME t = system_time(support::time_t_to_filetime(seconds));
    return format("%04d-%02d-%02d %02d:%02d:%02d", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
}

std::string running_time_text(uint64_t seconds) {
    // 200000 seconds give 2d:07h:33m:20s.
    return format("%I64ud:%02I64uh:%02I64um:%02I64us", seconds / 86400, seconds / 3600 % 24, seconds / 60 % 60,
                  seconds % 60);
}

std::string span_text(const FILETIME& span) {
    const SYSTEMTIME t = system_time(span);
    // A zero span converts to 1601-01-01, so these subtractions leave the elapsed part: 36 hours
    // become 1601-01-02 12:00 and print as 0:00:01:12:00:00:00.
    return format("%d:%02d:%02d:%02d:%02d:%02d:%02d (YYYY:MM:DD:HH:MM:SS:MS)", t.wYear - 1601, t.wMonth - 1,
                  t.wDay - 1, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
}

} // namespace zel::support_fwk
