// crc32_tables.h: the slice tables of the table-driven CRC-32 and CRC-32C routines.
//
// Table 0 is the byte-wise table of the reflected polynomial; table k gives the effect of a
// byte k positions further from the end of a slice. Both sets are computed at compile time.
//
//   uint32_t crc = ~zel::crypto::crc32_slice8(data, length, ~0u, &zel::crypto::crc32c_tables);
#pragma once
#include "framework/hashing/crc/crc32_polynomial.h"

#include <cstdint>

namespace zel::crypto {

struct crc32_tables {
    uint32_t table[8][256];
};

extern const crc32_tables crc32_ieee_tables;
extern const crc32_tables crc32c_tables;

// The register after one message byte.
inline uint32_t crc32_byte_step(const crc32_tables* t, uint32_t crc, uint8_t byte) {
    return (crc >> 8) ^ t->table[0][(crc ^ byte) & 0xFF];
}

// The register after four message bytes, given the register already XORed with them
// (little-endian).
inline uint32_t crc32_word_step(const crc32_tables* t, uint32_t crc_xor_word) {
    return t->table[3][crc_xor_word & 0xFF] ^ t->table[2][(crc_xor_word >> 8) & 0xFF] ^
           t->table[1][(crc_xor_word >> 16) & 0xFF] ^ t->table[0][crc_xor_word >> 24];
}

} // namespace zel::crypto
