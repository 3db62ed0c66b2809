// xor_fill.h: XOR every byte of a buffer in place with one byte value.
//
//   zel::crypto::xor_fill(buffer, length, 0x5C);
#pragma once
#include <cstdint>

namespace zel::crypto {

void xor_fill(void* buffer, uint32_t length, uint8_t value);

} // namespace zel::crypto
