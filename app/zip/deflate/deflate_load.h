// deflate_load.h: unaligned little-endian loads of window bytes, the unit in which hashing and
// match comparison read.
//
//   const uint32_t first_four = load32(s.window + s.strstart);
#pragma once
#include <cstdint>
#include <cstring>

namespace zel::zip::deflate {

inline uint32_t load32(const uint8_t* p) {
    uint32_t value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

} // namespace zel::zip::deflate
