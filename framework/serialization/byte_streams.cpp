// byte_streams.cpp: blob streams and the string encoding (see byte_streams.h).
#include "framework/serialization/byte_streams.h"

#include "framework/core/exceptions/exceptions.h"

#include <cstring>
#include <stdexcept>

namespace zel::serialization {

// Appends raw bytes to a growing blob and reads them back with a bounds check, and encodes strings
// on top of that as length and characters. Reads advance one shared position, so fields must be
// read in the order they were written. A write of zero or negative length adds nothing.
void out_blob_stream::write(const void* bytes, int32_t length) {
    if (length <= 0) {
        return;
    }
    const auto* first = static_cast<const uint8_t*>(bytes);
    bytes_.insert(bytes_.end(), first, first + length);
}

void in_blob_stream_base::get_impl(void* destination, uint32_t count) {
    // Checked before anything moves, so a failed read leaves both the destination and the position
    // as they were.
    if (count > remaining_impl()) {
        throw std::runtime_error("zel::serialization::in_blob_stream_base::get_impl: Missing data");
    }
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (count != 0) {
        std::memcpy(destination, bytes_.data() + position_, count);
    }
    position_ += count;
}

uint32_t in_blob_stream_base::remaining_impl() const noexcept {
    const uint32_t total = size_impl();
    return position_ >= total ? 0 : total - position_;
}

void Serialize(out_stream_ifc& out, const std::string& text) {
    const uint32_t length = static_cast<uint32_t>(text.size());
    out.write(&length, sizeof(length));
    if (length != 0) {
        out.write(text.data(), static_cast<int32_t>(length));
    }
}

void Deserialize(in_stream_ifc& in, std::string& text) {
    uint32_t length = 0;
    in.read(&length, sizeof(length));
    // Runs before the allocation, so a forged length cannot ask for gigabytes. It compares with
    // the whole source; the read below does the exact check.
    if (length > in.size()) {
        throw exceptions::error("zel::serialization::Deserialize: Invalid string size: " + std::to_string(length));
    }
    std::string read(length, '\0');
    if (length != 0) {
        in.read(read.data(), length);
    }
    text = std::move(read);
}

namespace detail {

void throw_invalid_container_size(uint32_t count) {
    throw exceptions::error("zel::serialization::DeserializeSeqContainer: Invalid container size: " +
                            std::to_string(count));
}

} // namespace detail

} // namespace zel::serialization
