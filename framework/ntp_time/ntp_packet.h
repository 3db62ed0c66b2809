// ntp_packet.h: the NTP message (RFC 5905 layout) and the result of one exchange.
//
// The request this system sends is version 1, mode 0: the byte 0x08, zeros, and a random
// transmit time that the answer must echo as its originate time, so that only the answer to
// this request counts. A reply is used only when an SNTP client may use it (RFC 4330, section
// 5); of it the receive and transmit timestamps are read (big-endian seconds since 1900 and
// 32-bit fractions of a second).
//
//   NtpPacket packet = zel::ntp_time::detail::NtpPacket::request();
//   packet.transmit = nonce;
//   if (answers(reply, packet.serialize()) && !unusable_reply_reason(reply)) use(sample_from_reply(reply, t1, t4));
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace zel::ntp_time::detail {

inline constexpr size_t ntp_packet_size = 48;

struct NtpTimestamp {
    uint32_t seconds = 0;
    uint32_t fraction = 0;
};

struct NtpPacket {
    uint8_t leap = 0;     // 2 bits
    uint8_t version = 0;  // 3 bits
    uint8_t mode = 0;     // 3 bits
    uint8_t stratum = 0;
    uint8_t poll = 0;
    uint8_t precision = 0;
    uint32_t root_delay = 0;
    uint32_t root_dispersion = 0;
    uint32_t reference_id = 0;
    NtpTimestamp reference;
    NtpTimestamp originate;
    NtpTimestamp receive;
    NtpTimestamp transmit;

    // Leap 0, version 1, mode 0, everything else 0.
    static NtpPacket request() noexcept;

    // The 48 bytes on the wire, fields in layout order, big-endian.
    std::array<uint8_t, ntp_packet_size> serialize() const noexcept;
};

// One exchange: the steady clock (ns) before and after it and the server's timestamps, each
// 32-bit word zero-extended.
struct NtpSample {
    int64_t t1 = 0;
    uint64_t receive_seconds = 0;
    uint64_t receive_fraction = 0;
    uint64_t transmit_seconds = 0;
    uint64_t transmit_fraction = 0;
    int64_t t4 = 0;
};

// True when the datagram's originate time echoes the request's transmit time. A datagram too
// short to carry it passes, to be refused for its length.
bool answers(std::string_view datagram, std::span<const uint8_t, ntp_packet_size> request) noexcept;

// Why a reply of at least 48 bytes must not be used, or null when it may: a server that is not
// synchronised (leap indicator 3), a kiss-o'-death (stratum 0), no server's answer (mode not 4),
// no transmit time.
const char* unusable_reply_reason(std::string_view reply) noexcept;

// The sample from a reply of at least 48 bytes (the caller checks the length).
NtpSample sample_from_reply(std::string_view reply, int64_t t1, int64_t t4) noexcept;

} // namespace zel::ntp_time::detail
