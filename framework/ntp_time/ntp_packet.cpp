// ntp_packet.cpp: the NTP message on the wire.
#include "framework/ntp_time/ntp_packet.h"

#include <cstring>

namespace zel::ntp_time::detail {

namespace {

// Builds the 48 bytes of a request and judges and reads replies straight from the received bytes,
// with no parsed packet in between. The path for a reply is answers, then unusable_reply_reason,
// then sample_from_reply. The last two index the bytes without looking at the length, so the
// caller must refuse anything under 48 bytes before it calls them.
constexpr size_t originate_offset = 24;
constexpr size_t timestamp_size = 8;
constexpr size_t transmit_offset = 40;
constexpr uint8_t server_mode = 4;
constexpr uint8_t leap_not_synchronized = 3;

// Returns the position after the word, so that calls chain and the order of the calls in serialize
// alone fixes each field's offset.
uint8_t* put_word(uint8_t* out, uint32_t value) noexcept {
    out[0] = static_cast<uint8_t>(value >> 24);
    out[1] = static_cast<uint8_t>(value >> 16);
    out[2] = static_cast<uint8_t>(value >> 8);
    out[3] = static_cast<uint8_t>(value);
    return out + 4;
}

uint8_t* put_timestamp(uint8_t* out, const NtpTimestamp& stamp) noexcept {
    return put_word(put_word(out, stamp.seconds), stamp.fraction);
}

uint64_t word_at(std::string_view bytes, size_t offset) noexcept {
    uint64_t value = 0;
    for (size_t i = 0; i < 4; ++i) {
        // Without the cast a byte of 0x80 or more would be sign-extended where char is signed and
        // would set the upper bits of the value.
        value = (value << 8) | static_cast<uint8_t>(bytes[offset + i]);
    }
    return value;
}

} // namespace

NtpPacket NtpPacket::request() noexcept {
    NtpPacket packet;
    packet.version = 1;
    return packet;
}

std::array<uint8_t, ntp_packet_size> NtpPacket::serialize() const noexcept {
    std::array<uint8_t, ntp_packet_size> bytes{};
    uint8_t* out = bytes.data();
    *out++ = static_cast<uint8_t>(((leap & 3) << 6) | ((version & 7) << 3) | (mode & 7));
    *out++ = stratum;
    *out++ = poll;
    *out++ = precision;
    out = put_word(out, root_delay);
    out = put_word(out, root_dispersion);
    out = put_word(out, reference_id);
    out = put_timestamp(out, reference);
    out = put_timestamp(out, originate);
    out = put_timestamp(out, receive);
    // 4 single bytes, 3 words and 3 timestamps come before it: 4 + 12 + 24 = 40, which is
    // transmit_offset, where answers looks for the value to compare.
    put_timestamp(out, transmit);
    return bytes;
}

bool answers(std::string_view datagram, std::span<const uint8_t, ntp_packet_size> request) noexcept {
    constexpr size_t echo_end = originate_offset + timestamp_size;
    // The size test comes first so that memcmp cannot read past a datagram shorter than 32 bytes.
    return datagram.size() < echo_end ||
           std::memcmp(datagram.data() + originate_offset, request.data() + transmit_offset, timestamp_size) == 0;
}

const char* unusable_reply_reason(std::string_view reply) noexcept {
    const auto first = static_cast<uint8_t>(reply[0]);
    if ((first >> 6) == leap_not_synchronized) {
        return "the server is not synchronized (leap indicator 3)";
    }
    if ((first & 7) != server_mode) {
        return "the reply is not a server's answer (mode is not 4)";
    }
    if (reply[1] == 0) {
        return "the server sent a kiss-o'-death (stratum 0)";
    }
    // Both words must be 0: a fraction of 0 alone is a valid time on a whole second.
    if (word_at(reply, transmit_offset) == 0 && word_at(reply, transmit_offset + 4) == 0) {
        return "the reply has no transmit time";
    }
    return nullptr;
}

NtpSample sample_from_reply(std::string_view reply, int64_t t1, int64_t t4) noexcept {
    NtpSample sample;
    sample.t1 = t1;
    sample.receive_seconds = word_at(reply, 32);
    sample.receive_fraction = word_at(reply, 36);
    sample.transmit_seconds = word_at(reply, transmit_offset);
    sample.transmit_fraction = word_at(reply, transmit_offset + 4);
    sample.t4 = t4;
    return sample;
}

} // namespace zel::ntp_time::detail
