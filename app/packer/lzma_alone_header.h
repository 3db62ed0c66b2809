// lzma_alone_header.h: the 13-byte header of an LZMA-alone stream.
//
// Five property bytes (the lc/lp/pb byte and the 32-bit little-endian dictionary size), then
// the uncompressed size as a 64-bit little-endian number, all bits set when it is not given.
//
//   const zel::packers::lzma_alone_header header = zel::packers::read_lzma_alone_header(data, size);
//   if (header.size_known()) expect(header.uncompressed_size);
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace zel::packers {

inline constexpr size_t lzma_alone_header_size = 13;
inline constexpr size_t lzma_properties_size = 5;
inline constexpr uint64_t lzma_unknown_size = UINT64_MAX;

struct lzma_alone_header {
    std::array<uint8_t, lzma_properties_size> properties{};
    uint64_t uncompressed_size = lzma_unknown_size;

    bool size_known() const noexcept { return uncompressed_size != lzma_unknown_size; }
};

// Throws zel::exceptions::error 13 "Unable to read LZMA header!" for fewer than 13 bytes.
lzma_alone_header read_lzma_alone_header(const void* data, size_t size);

std::array<uint8_t, lzma_alone_header_size> write_lzma_alone_header(const lzma_alone_header& header) noexcept;

} // namespace zel::packers
