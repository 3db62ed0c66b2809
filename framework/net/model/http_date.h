// http_date.h: the HTTP date form of a time (RFC 7231 IMF-fixdate), for conditional requests.
//
//   zel::net::http_date(1000000000);   // "Sun, 09 Sep 2001 01:46:40 GMT"
//   zel::net::http_date(-1);           // "": no date
#pragma once
#include <cstdint>
#include <string>

namespace zel::net {

// Empty for 0, a negative time or one the C library cannot convert.
std::string http_date(int64_t seconds_since_1970);

} // namespace zel::net
