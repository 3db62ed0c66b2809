// crc32_slice.h: table-driven CRC-32 / CRC-32C, eight or four bytes per table step.
//
// The register is passed in and returned without inversion: the standard check value of a
// message is ~crc32_slice8(data, length, 0xFFFFFFFF, tables). The tables choose the polynomial.
//
//   uint32_t crc = ~zel::crypto::crc32_slice8(data, length, ~0u, &zel::crypto::crc32_ieee_tables);
#pragma once
#include "framework/hashing/crc/crc32_tables.h"

#include <cstdint>

namespace zel::crypto {

// Slicing by 8: tables 0 to 7.
uint32_t crc32_slice8(const void* data, uint32_t length, uint32_t crc, const crc32_tables* tables);

// Slicing by 4: tables 0 to 3.
uint32_t crc32_slice4(const void* data, uint32_t length, uint32_t crc, const crc32_tables* tables);

// The standard CRC-32 (that of zip entries) of a message, continued over `length` more bytes:
// start with 0, and pass each result on with the next part.
uint32_t crc32_ieee_update(uint32_t crc, const void* data, uint32_t length);

} // namespace zel::crypto
