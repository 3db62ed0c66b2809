/*
 * Packs UTC times into the 32-bit DOS form and converts file times to Unix seconds. DOS times out
 * of range are clamped, while Unix times out of range give no value.
 */
#include "app/zip/zip_time.h"

namespace zel::zip {
namespace {

constexpr uint32_t earliest = (0u << 9 | 1u << 5 | 1u) << 16;                         // 1980-01-01 00:00:00
constexpr uint32_t latest = (127u << 9 | 12u << 5 | 31u) << 16 | (23u << 11 | 59u << 5 | 29u); // 2107-12-31 23:59:58

constexpr int64_t unix_epoch_as_file_time = 116444736000000000;
constexpr int64_t file_time_units_per_second = 10000000;

int64_t as_int64(const FILETIME& time) {
    return static_cast<int64_t>(uint64_t{time.dwHighDateTime} << 32 | time.dwLowDateTime);
}

} // namespace

uint32_t dos_date_time(const SYSTEMTIME& utc) {
    if (utc.wYear < 1980) {
        return earliest;
    }
    if (utc.wYear > 2107) {
        return latest;
    }
    // The clamping above keeps the year within its 7 bits. 2024-03-15 gives 44 << 9 | 3 << 5 | 15
    // = 22639, and 13:45:31 gives 13 << 11 | 45 << 5 | 15 = 28079, losing the odd second.
    const uint32_t date = uint32_t{utc.wYear - 1980u} << 9 | uint32_t{utc.wMonth} << 5 | utc.wDay;
    const uint32_t time = uint32_t{utc.wHour} << 11 | uint32_t{utc.wMinute} << 5 | utc.wSecond / 2u;
    return date << 16 | time;
}

uint32_t dos_date_time(const FILETIME& utc) {
    SYSTEMTIME calendar{};
    // Only values beyond the year 30827 fail; they are past 2107 anyway.
    if (!FileTimeToSystemTime(&utc, &calendar)) {
        return latest;
    }
    return dos_date_time(calendar);
}

std::optional<uint32_t> unix_time(const FILETIME& time) {
    // Division drops the fraction toward zero: half a second before 1970 becomes 0 and is kept,
    // 1.5 seconds before becomes -1 and is refused.
    const int64_t seconds = (as_int64(time) - unix_epoch_as_file_time) / file_time_units_per_second;
    if (seconds < 0 || seconds > UINT32_MAX) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(seconds);
}

} // namespace zel::zip
