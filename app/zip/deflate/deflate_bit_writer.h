// deflate_bit_writer.h: the bit stream of a deflate run: bits go least-significant first into
// a word, whole 16-bit halves into an output buffer, and a full buffer to the sink.
//
//   bit_writer bits;
//   bits.start(buffer, sizeof buffer, sink);
//   bits.send(code, length);
//   bits.align();
//   bits.flush();
#pragma once
#include "app/zip/deflate/deflate_stream.h"

#include <cstdint>

namespace zel::zip::deflate {

class bit_writer {
public:
    // Output collects in buffer (at least 16 bytes) and leaves through sink.
    void start(uint8_t* buffer, uint32_t size, deflate_sink* sink);

    // Appends the low `length` bits of value (length at most 16, value below 2^length).
    void send(uint32_t value, uint32_t length) {
        bits_ |= value << bit_count_;
        bit_count_ += length;
        if (bit_count_ >= 16) {
            put_short(static_cast<uint16_t>(bits_));
            bits_ >>= 16;
            bit_count_ -= 16;
        }
    }

    // Pads the pending bits with zeros to a whole byte.
    void align();
    // A 16-bit value, low byte first; the stream must be byte aligned.
    void put_short(uint16_t value) {
        if (size_ - position_ < 2) {
            flush();
        }
        buffer_[position_] = static_cast<uint8_t>(value);
        buffer_[position_ + 1] = static_cast<uint8_t>(value >> 8);
        position_ += 2;
    }
    // Hands the collected bytes to the sink.
    void flush();
    // Flushes, then hands these bytes to the sink directly (stored blocks, from the window).
    void write_through(const uint8_t* data, uint32_t count);

    // Bytes handed to the sink so far (whether or not it took them).
    uint64_t bytes_out() const { return bytes_out_; }
    // True once the sink refused a write; later output is dropped.
    bool failed() const { return failed_; }

private:
    void put_byte(uint8_t value);

    uint32_t bits_ = 0;
    uint32_t bit_count_ = 0;
    uint8_t* buffer_ = nullptr;
    uint32_t size_ = 0;
    uint32_t position_ = 0;
    deflate_sink* sink_ = nullptr;
    uint64_t bytes_out_ = 0;
    bool failed_ = false;
};

} // namespace zel::zip::deflate
