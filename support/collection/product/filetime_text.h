// filetime_text.h: the date texts of the product reports.
//
// filetime_to_text shows the time as it is (UTC, no conversion to local time) in the C
// runtime's "%x %X" forms of its current locale; time_t_to_filetime turns seconds since
// 1970-01-01 UTC into the FILETIME count (100-ns steps since 1601-01-01), and
// seconds_since_1970 turns it back.
//
//   const std::wstring date = zel::support::filetime_to_text(zel::support::time_t_to_filetime(1700000000));
//   // "11/14/23 22:13:20" in the "C" locale
#pragma once
#include <cstdint>
#include <string>

#include <windows.h>

namespace zel::support {

// Empty for a FILETIME the system cannot turn into a date, and for one before 1900, which the
// C runtime does not format (1601-01-01, FILETIME 0, among them).
std::wstring filetime_to_text(const FILETIME& time);

FILETIME time_t_to_filetime(int64_t seconds) noexcept;

// (filetime - 116444736000000000) / 10,000,000, truncated.
int64_t seconds_since_1970(const FILETIME& time) noexcept;

} // namespace zel::support
