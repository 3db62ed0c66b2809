/*
 * Advances a reflected CRC-32 register over a buffer by table lookup. Both slicing routines take
 * single bytes up to a word boundary, then eight bytes per round, and share one tail for the rest.
 * They take and return the register uninverted; crc32_ieee_update adds the inversions.
 */
#include "framework/hashing/crc/crc32_slice.h"

#include "framework/hashing/byte_order.h"

namespace zel::crypto {
namespace {

// Single bytes up to the first 4-byte boundary, so the bulk reads aligned words.
void align_to_word(const uint8_t*& p, uint32_t& length, uint32_t& crc, const crc32_tables* t) {
    for (; length != 0 && (reinterpret_cast<uintptr_t>(p) & 3) != 0; ++p, --length) {
        crc = crc32_byte_step(t, crc, *p);
    }
}

// Whole words, then single bytes.
uint32_t finish(const uint8_t* p, uint32_t length, uint32_t crc, const crc32_tables* t) {
    for (; length >= 4; p += 4, length -= 4) {
        crc = crc32_word_step(t, crc ^ load_le32(p));
    }
    for (; length != 0; ++p, --length) {
        crc = crc32_byte_step(t, crc, *p);
    }
    return crc;
}

} // namespace

uint32_t crc32_slice8(const void* data, uint32_t length, uint32_t crc, const crc32_tables* t) {
    const auto* p = static_cast<const uint8_t*>(data);
    align_to_word(p, length, crc, t);
    if (length >= 16) {
        for (; length >= 8; p += 8, length -= 8) {
            const uint32_t low = crc ^ load_le32(p);
            const uint32_t high = load_le32(p + 4);
            // The block's first byte has seven bytes after it and so uses table[7]; the last uses
            // table[0]. The 32-bit register affects only the first word.
            crc = t->table[7][low & 0xFF] ^ t->table[6][(low >> 8) & 0xFF] ^
                  t->table[5][(low >> 16) & 0xFF] ^ t->table[4][low >> 24] ^
                  t->table[3][high & 0xFF] ^ t->table[2][(high >> 8) & 0xFF] ^
                  t->table[1][(high >> 16) & 0xFF] ^ t->table[0][high >> 24];
        }
    }
    return finish(p, length, crc, t);
}

uint32_t crc32_slice4(const void* data, uint32_t length, uint32_t crc, const crc32_tables* t) {
    const auto* p = static_cast<const uint8_t*>(data);
    align_to_word(p, length, crc, t);
    if (length >= 16) {
        for (; length >= 8; p += 8, length -= 8) {
            crc = crc32_word_step(t, crc ^ load_le32(p));
            crc = crc32_word_step(t, crc ^ load_le32(p + 4));
        }
    }
    return finish(p, length, crc, t);
}

// Inverting on both sides lets calls chain: a previous result passed as crc gets its final
// inversion undone. Start with 0.
uint32_t crc32_ieee_update(uint32_t crc, const void* data, uint32_t length) {
    return ~crc32_slice8(data, length, ~crc, &crc32_ieee_tables);
}

} // namespace zel::crypto
