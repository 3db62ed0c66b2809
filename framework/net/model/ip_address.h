// ip_address.h: zel::net::ip_address, an IPv4 or IPv6 address read from text.
//
// The reader is lenient the way the platform's address parsers are: leading blanks are
// skipped, an IPv4 text may carry a prefix length ("10/8" is 10.0.0.0) and anything after a
// complete address is not examined ("fe80::1%12", "10.0.0.1 rest"). A text that is neither
// gives family 0. The text form prints IPv6 in lower case with the longest run of zero groups
// as "::" and an IPv4-mapped tail in dotted decimal.
//
//   zel::net::ip_address a("::ffff:1.2.3.4");
//   a.family;        // 23
//   a.to_string();   // "::ffff:1.2.3.4"
#pragma once
#include <array>
#include <cstdint>
#include <string>

namespace zel::net {

struct ip_address {
    static constexpr uint16_t family_none = 0;
    static constexpr uint16_t family_ipv4 = 2;  // AF_INET
    static constexpr uint16_t family_ipv6 = 23; // AF_INET6

    uint16_t family = family_none;
    std::array<uint8_t, 16> address{}; // network order; IPv4 uses the first four bytes

    ip_address() = default;
    // Tries IPv4, then IPv6; a null text or a text that is neither gives family 0. Never throws.
    explicit ip_address(const char* text) noexcept;

    std::string to_string() const;
};

} // namespace zel::net
