// log_line_format.cpp: log lines (see log_line_format.h).
#include "framework/core/log/log_line_format.h"

#include "framework/core/exceptions/format.h"

namespace zel::log::detail {

// Builds the printed line of a record in two steps: format_line makes the header and aligns the
// text, then sink_line or file_line adds the line end. A time that cannot be converted gives an
// empty string, which format_line passes on as an empty line, so a caller can test for it.
std::string format_record_time(const FILETIME& time) {
    SYSTEMTIME t;
    if (!FileTimeToSystemTime(&time, &t)) {
        return {};
    }
    return zel::format("%04hu-%02hu-%02hu %02hu:%02hu:%02hu.%03hu", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                       t.wSecond, t.wMilliseconds);
}

std::string format_line(const record& r) {
    const std::string time = format_record_time(r.time);
    if (time.empty()) {
        return {};
    }
    std::string line = zel::format("[%s] [%-7s] [%-11s] [%5lu:%5lu] ", time.c_str(), level_name(r.level),
                                   r.tag.c_str(), static_cast<unsigned long>(r.process_id),
                                   static_cast<unsigned long>(r.thread_id));
    // Measured from the finished header, so text still lines up after an overlong tag. With a
    // 64-character header, each LF becomes LF and 64 blanks.
    const std::string indent = "\n" + std::string(line.size(), ' ');
    line.reserve(line.size() + r.text.size());
    for (const char c : r.text) {
        if (c == '\n') {
            line += indent;
        } else {
            line += c;
        }
    }
    return line;
}

std::string sink_line(std::string line) {
    line += '\n';
    return line;
}

std::string file_line(const std::string& line) {
    std::string result;
    result.reserve(line.size() + 8);
    for (const char c : line) {
        if (c == '\n') {
            result += '\r';
        }
        result += c;
    }
    result += "\r\n";
    return result;
}

} // namespace zel::log::detail
