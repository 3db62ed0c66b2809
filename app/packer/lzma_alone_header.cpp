// lzma_alone_header.cpp: reading and writing the LZMA-alone header.
#include "app/packer/lzma_alone_header.h"

#include "framework/core/exceptions/exceptions.h"

#include <algorithm>

#include <windows.h>

namespace zel::packers {

// Converts the header between raw bytes and its struct: the properties are copied unchanged, and
// the eight size bytes after them are little-endian. Both directions must keep this layout to
// round-trip.
lzma_alone_header read_lzma_alone_header(const void* data, size_t size) {
    if (data == nullptr || size < lzma_alone_header_size) {
        throw exceptions::error(ERROR_INVALID_DATA, "Unable to read LZMA header!");
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    lzma_alone_header header;
    std::copy_n(bytes, lzma_properties_size, header.properties.begin());
    header.uncompressed_size = 0;
    for (size_t i = 0; i < 8; ++i) {
        // Widening to 64 bits comes before the shift, since a promoted int could not be shifted by
        // 32 or more.
        header.uncompressed_size |= uint64_t{bytes[lzma_properties_size + i]} << (8 * i);
    }
    return header;
}

std::array<uint8_t, lzma_alone_header_size> write_lzma_alone_header(const lzma_alone_header& header) noexcept {
    std::array<uint8_t, lzma_alone_header_size> bytes{};
    std::copy(header.properties.begin(), header.properties.end(), bytes.begin());
    for (size_t i = 0; i < 8; ++i) {
        // The cast keeps the low byte: 300 is stored as 2C 01, then six zeros.
        bytes[lzma_properties_size + i] = static_cast<uint8_t>(header.uncompressed_size >> (8 * i));
    }
    return bytes;
}

} // namespace zel::packers
