// ipv6_text.h: the text form of an IPv6 address, as shown in the network reports and handed to
// the trace route: lower-case groups without leading zeros, the longest run of zero groups
// (the first of equal runs, a single group too) as "::", an IPv4-mapped address as
// "::ffff:a.b.c.d".
//
//   wchar_t text[50];
//   zel::net_diag::ipv6_to_text(bytes, text);   // L"2001:db8::1"
#pragma once
#include <cstdint>

namespace zel::net_diag {

inline constexpr int ipv6_text_capacity = 50;

// Writes the text with its terminator (the empty text should it not fit).
void ipv6_to_text(const uint8_t (&bytes)[16], wchar_t (&text)[ipv6_text_capacity]);

} // namespace zel::net_diag
