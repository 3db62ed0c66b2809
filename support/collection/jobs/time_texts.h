// time_texts.h: the clock and span texts of the system and process jobs.
//
// Seconds count from 1970-01-01 UTC (see product/filetime_text.h for the conversions);
// FILETIMEs count 100-ns steps from 1601-01-01. A FILETIME that is not a date
// (0x8000000000000000 and above) prints as the zero date "00/00/0 ...".
//
//   date_time_text(support::time_t_to_filetime(0));    // "01/01/1970  00:00:00:00"
//   running_time_text(90061);                          // "1d:01h:01m:01s"
//   date_time_text(FILETIME{55000000, 0});             // "01/01/1601  00:00:05:500" (a span)
#pragma once
#include <cstdint>
#include <string>

#include <windows.h>

namespace zel::support_fwk {

// "%02d/%02d/%d  %02d:%02d:%02d:%02d": month, day, year, two blanks, hour, minute, second,
// milliseconds.
std::string date_time_text(const FILETIME& time);

// date_time_text of the registry's "InstallDate": seconds since 1970-01-01 UTC in 32 bits, which
// Windows writes unsigned (dates up to 2106).
std::string install_date_text(uint32_t seconds);

// "%04d-%02d-%02d %02d:%02d:%02d" of the seconds, UTC.
std::string iso_date_time_text(int64_t seconds);

// "<days>d:<hh>h:<mm>m:<ss>s".
std::string running_time_text(uint64_t seconds);

// A span read as a date after 1601-01-01: "years:MM:DD:HH:MM:SS:MS (YYYY:MM:DD:HH:MM:SS:MS)".
std::string span_text(const FILETIME& span);

} // namespace zel::support_fwk
