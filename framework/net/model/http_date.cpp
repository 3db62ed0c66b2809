// http_date.cpp: see http_date.h.
#include "framework/net/model/http_date.h"

#include <ctime>

namespace zel::net {

// Formats seconds since 1970 as HTTP date text in UTC, giving an empty string when the time is not
// positive or cannot be converted.
std::string http_date(int64_t seconds_since_1970) {
    if (seconds_since_1970 <= 0) {
        return {};
    }
    const __time64_t time = seconds_since_1970;
    const tm* utc = _gmtime64(&time);
    char text[100] = {};
    if (utc == nullptr || std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", utc) == 0) {
        return {};
    }
    return text;
}

} // namespace zel::net
