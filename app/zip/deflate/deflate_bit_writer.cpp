/*
 * Drains the byte buffer to the sink; after a refused write the buffer still empties and counts,
 * so packing can go on and failed() reports it later.
 */
#include "app/zip/deflate/deflate_bit_writer.h"

namespace zel::zip::deflate {

void bit_writer::start(uint8_t* buffer, uint32_t size, deflate_sink* sink) {
    *this = bit_writer{};
    buffer_ = buffer;
    size_ = size;
    sink_ = sink;
}

void bit_writer::put_byte(uint8_t value) {
    if (position_ == size_) {
        flush();
    }
    buffer_[position_++] = value;
}

void bit_writer::align() {
    // send leaves 0 to 15 bits pending: 11 bits take two bytes, 5 take one.
    if (bit_count_ > 8) {
        put_short(static_cast<uint16_t>(bits_));
    } else if (bit_count_ > 0) {
        put_byte(static_cast<uint8_t>(bits_));
    }
    bits_ = 0;
    bit_count_ = 0;
}

void bit_writer::flush() {
    if (position_ == 0) {
        return;
    }
    if (!failed_ && !sink_->write(buffer_, position_)) {
        failed_ = true;
    }
    bytes_out_ += position_;
    position_ = 0;
}

void bit_writer::write_through(const uint8_t* data, uint32_t count) {
    // Earlier buffered bytes must reach the sink before data.
    flush();
    if (count == 0) {
        return;
    }
    if (!failed_ && !sink_->write(data, count)) {
        failed_ = true;
    }
    bytes_out_ += count;
}

} // namespace zel::zip::deflate
