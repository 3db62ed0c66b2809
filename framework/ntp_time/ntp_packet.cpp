// ntp_packet.cpp: the NTP message on the wire.
#include "framework/ntp_time/ntp_packet.h"

namespace zel::ntp_time::detail {

namespace {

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
    put_timestamp(out, transmit);
    return bytes;
}

NtpSample sample_from_reply(std::string_view reply, int64_t t1, int64_t t4) noexcept {
    NtpSample sample;
    sample.t1 = t1;
    sample.receive_seconds = word_at(reply, 32);
    sample.receive_fraction = word_at(reply, 36);
    sample.transmit_seconds = word_at(reply, 40);
    sample.transmit_fraction = word_at(reply, 44);
    sample.t4 = t4;
    return sample;
}

} // namespace zel::ntp_time::detail
