// ip_address.cpp: reading and printing IP addresses (see ip_address.h).
#include "framework/net/model/ip_address.h"

#include "framework/core/exceptions/format.h"

namespace zel::net {

namespace {

// Reads IPv4 and IPv6 text into a byte array in network order and prints it back in short form.
// The constructor tries the IPv4 grammar first and the IPv6 one after it; both parsers work on
// local arrays and copy out on success, so a failed attempt leaves the address bytes untouched for
// the next. Prefix lengths are checked for range but not kept. The family set by the constructor
// decides how the bytes are printed.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
    if (is_digit(c)) {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The terminating NUL is not a blank, so the loop stops at the end of the text; a line feed is not
// skipped either.
const char* skip_blanks(const char* p) {
    while (*p == ' ' || *p == '\t' || *p == '\v' || *p == '\f' || *p == '\r') {
        ++p;
    }
    return p;
}

// Decimal digits at p up to `limit`; false when there are none or the value is above it.
bool read_decimal(const char*& p, uint32_t limit, uint32_t& value) {
    if (!is_digit(*p)) {
        return false;
    }
    value = 0;
    while (is_digit(*p)) {
        value = value * 10 + static_cast<uint32_t>(*p - '0');
        // Testing after each digit keeps value from overflowing on long input: with a limit of 255
        // it can reach 2559 at most before the refusal. p is then left inside the number.
        if (value > limit) {
            return false;
        }
        ++p;
    }
    return true;
}

// The lenient IPv4 grammar: one to four parts, an optional "/prefix" that may stand for the
// missing parts.
bool parse_ipv4(const char* p, uint8_t* bytes) {
    uint8_t parts[4] = {};
    int count = 0;
    while (true) {
        uint32_t value = 0;
        if (!read_decimal(p, 255, value)) {
            return false;
        }
        parts[count++] = static_cast<uint8_t>(value);
        if (*p == '/' && is_digit(p[1])) {
            ++p;
            uint32_t prefix = 0;
            if (!read_decimal(p, 32, prefix) || *p != '\0' || static_cast<int>(prefix / 8) > count) {
                return false;
            }
            break;
        }
        if (count == 4) {
            if (*p == '.' && is_digit(p[1])) {
                return false; // a fifth part
            }
            break;
        }
        if (*p != '.') {
            return false; // fewer than four parts without a prefix
        }
        ++p;
    }
    std::copy(parts, parts + 4, bytes);
    return true;
}

// One to four dotted decimal parts without leading zeros (missing parts are 0).
bool parse_embedded_ipv4(const char* p, uint8_t* bytes) {
    uint8_t parts[4] = {};
    for (int count = 0; count < 4; ++count) {
        // A lone "0" is accepted, "01" is not.
        if (!is_digit(*p) || (*p == '0' && is_digit(p[1]))) {
            return false;
        }
        uint32_t value = 0;
        if (!read_decimal(p, 255, value)) {
            return false;
        }
        parts[count] = static_cast<uint8_t>(value);
        if (*p != '.' || count == 3) {
            break;
        }
        ++p;
    }
    std::copy(parts, parts + 4, bytes);
    return true;
}

bool parse_ipv6(const char* p, uint8_t* bytes) {
    uint8_t out[16] = {};
    int used = 0;          // bytes filled
    int gap = -1;          // byte offset of "::"
    // A leading colon is valid just as half of "::", which puts the gap at byte 0.
    if (*p == ':') {
        if (p[1] != ':') {
            return false;
        }
        gap = 0;
        p += 2;
    }
    bool group_expected = gap < 0; // after a single ":" (or at the start) a group must follow
    while (true) {
        const char* group_start = p;
        int digits = 0;
        uint32_t group = 0;
        while (hex_value(*p) >= 0) {
            // Four hex digits at most keep a group within 16 bits, so it fits the two bytes stored
            // below.
            if (++digits > 4) {
                return false;
            }
            group = group * 16 + static_cast<uint32_t>(hex_value(*p));
            ++p;
        }
        if (digits == 0) {
            if (group_expected || *p == ':') {
                return false; // a group must follow a single ":"; ":::" is no address
            }
            break; // right after "::": the text may end here
        }
        // The digits before the "." were just read as hex, so the part is read again as decimal
        // from group_start. It fills 4 bytes, which is why used may be 12 at most.
        if (*p == '.' && used <= 12 && parse_embedded_ipv4(group_start, out + used)) {
            used += 4;
            break;
        }
        if (used == 16) {
            return false; // more than eight groups
        }
        // High byte first: the group "1f2" is stored as 0x01, 0xf2.
        out[used++] = static_cast<uint8_t>(group >> 8);
        out[used++] = static_cast<uint8_t>(group);
        if (*p != ':') {
            break;
        }
        if (p[1] == ':') {
            if (gap >= 0) {
                return false; // a second "::"
            }
            gap = used;
            p += 2;
            group_expected = false;
        } else {
            ++p;
            group_expected = true;
        }
    }
    if (*p == '/') {
        ++p;
        uint32_t prefix = 0;
        if (is_digit(*p) && !read_decimal(p, 128, prefix)) {
            return false;
        }
    }
    if (gap >= 0) {
        if (used == 16) {
            return false; // "::" must stand for at least one group
        }
        // Moves the groups after "::" to the end and zeroes the space between. "fe80::1" has used
        // 4 and gap 2, so tail is 2: bytes 2 and 3 move to 14 and 15, and bytes 2 to 13 become 0.
        const int tail = used - gap;
        // Copied from the back because source and target can overlap.
        std::copy_backward(out + gap, out + used, out + 16);
        std::fill(out + gap, out + 16 - tail, uint8_t{0});
    } else if (used != 16) {
        return false;
    }
    std::copy(out, out + 16, bytes);
    return true;
}

} // namespace

ip_address::ip_address(const char* text) noexcept {
    if (text == nullptr) {
        return;
    }
    const char* start = skip_blanks(text);
    if (parse_ipv4(start, address.data())) {
        family = family_ipv4;
    } else if (parse_ipv6(start, address.data())) {
        family = family_ipv6;
    } else {
        address.fill(0);
    }
}

std::string ip_address::to_string() const {
    if (family == family_ipv4) {
        return format("%u.%u.%u.%u", address[0], address[1], address[2], address[3]);
    }
    if (family != family_ipv6) {
        return {};
    }
    uint16_t groups[8];
    for (int i = 0; i < 8; ++i) {
        groups[i] = static_cast<uint16_t>(address[2 * i] << 8 | address[2 * i + 1]);
    }
    const bool mapped_ipv4 = groups[0] == 0 && groups[1] == 0 && groups[2] == 0 && groups[3] == 0 &&
                             groups[4] == 0 && groups[5] == 0xFFFF;
    // For a mapped address the last two groups are left out here and printed as dotted decimal
    // instead.
    const int hex_groups = mapped_ipv4 ? 6 : 8;
    int best_start = -1;
    int best_length = 0;
    for (int i = 0; i < hex_groups;) {
        int length = 0;
        while (i + length < hex_groups && groups[i + length] == 0) {
            ++length;
        }
        // The strict comparison keeps the first of equally long zero runs. A run of one counts
        // too, so 1:0:2:3:4:5:6:7 prints as "1::2:3:4:5:6:7".
        if (length > best_length) {
            best_start = i;
            best_length = length;
        }
        i += length == 0 ? 1 : length;
    }
    std::string result;
    for (int i = 0; i < hex_groups; ++i) {
        // Without a zero group best_start is still -1 and matches no index.
        if (i == best_start) {
            result += "::";
            // One less than the run, because the loop's own ++i adds the last step.
            i += best_length - 1;
            continue;
        }
        if (!result.empty() && result.back() != ':') {
            result += ':';
        }
        result += format("%x", groups[i]);
    }
    if (mapped_ipv4) {
        if (result.back() != ':') {
            result += ':';
        }
        result += format("%u.%u.%u.%u", address[12], address[13], address[14], address[15]);
    }
    return result;
}

} // namespace zel::net
