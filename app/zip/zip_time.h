// zip_time.h: the times a zip entry records: the DOS date and time of the last write (UTC,
// clamped to what the DOS fields can hold) and Unix seconds for the "UT" extra block.
//
//   const uint32_t date_time = zel::zip::dos_date_time(info.modified);   // date << 16 | time
//   const std::optional<uint32_t> seconds = zel::zip::unix_time(info.modified);
#pragma once
#include <cstdint>
#include <optional>

#include <windows.h>

namespace zel::zip {

// The DOS date (high half: years since 1980, month, day) and time (low half: hour, minute,
// seconds / 2) of a UTC calendar time. Times before 1980 give 1980-01-01 00:00:00, times after
// 2107 give 2107-12-31 23:59:58.
uint32_t dos_date_time(const SYSTEMTIME& utc);

// The same from a file time, taken in UTC without a time-zone conversion.
uint32_t dos_date_time(const FILETIME& utc);

// Seconds since 1970-01-01 UTC (rounded toward zero) as the "UT" block holds them, or none for
// a time the block cannot hold: unzip and 7-Zip read its 32 bits alike only from 1970 to
// 2106-02-07 06:28:15 (7-Zip takes them unsigned, so an earlier time would read as a later one).
std::optional<uint32_t> unix_time(const FILETIME& time);

} // namespace zel::zip
