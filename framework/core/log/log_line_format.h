// log_line_format.h: the text line that every sink prints for a record.
//
// A line is the header
//   "[%04hu-%02hu-%02hu %02hu:%02hu:%02hu.%03hu] [%-7s] [%-11s] [%5lu:%5lu] "
// (UTC time, level name, tag, process and thread ids; 64 characters when no field overflows)
// followed by the record's text, where every LF is followed by as many blanks as the header
// has characters, so continuation lines line up under the first line's text.
//
//   std::string line = zel::log::detail::format_line(r);
//   WriteFile(file, ..., zel::log::detail::file_line(line) ...);   // CR LF line ends
#pragma once
#include "framework/core/log/log_record.h"

#include <string>

namespace zel::log::detail {

// "YYYY-MM-DD hh:mm:ss.mmm" (UTC); empty when the time cannot be converted.
std::string format_record_time(const FILETIME& time);

// The line without its line end; empty when the record's time cannot be converted.
std::string format_line(const record& r);

// Debugger and stream form: the line and one LF.
std::string sink_line(std::string line);

// File form: the line and one LF, every LF written as CR LF.
std::string file_line(const std::string& line);

} // namespace zel::log::detail
