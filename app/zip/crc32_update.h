// crc32_update.h: the CRC-32 of zip entries (reflected polynomial 0xEDB88320, register inverted
// before and after), continued over any number of buffers. It runs on the hashing layer's
// slice-by-8 tables, so the system keeps one CRC-32 implementation.
//
//   uint32_t crc = 0;
//   crc = zel::zip::crc32_update(crc, first, first_size);
//   crc = zel::zip::crc32_update(crc, second, second_size);   // CRC of both buffers
#pragma once
#include <cstdint>

namespace zel::zip {

// The CRC after `length` more bytes; start with 0. A missing buffer gives 0.
uint32_t crc32_update(uint32_t crc, const void* buffer, uint32_t length);

// The encryption keys of zip entries step the same register one byte at a time.
uint32_t crc32_byte(uint32_t crc_register, uint8_t byte);

} // namespace zel::zip
