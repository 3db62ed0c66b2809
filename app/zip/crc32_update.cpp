/*
 * Forwards the zip code's CRC-32 steps to the hashing layer's shared tables.
 */
#include "app/zip/crc32_update.h"

#include "framework/hashing/crc/crc32_slice.h"

namespace zel::zip {

uint32_t crc32_update(uint32_t crc, const void* buffer, uint32_t length) {
    // Null discards the running crc as well, even when length is 0.
    if (buffer == nullptr) {
        return 0;
    }
    return crypto::crc32_ieee_update(crc, buffer, length);
}

uint32_t crc32_byte(uint32_t crc_register, uint8_t byte) {
    return crypto::crc32_byte_step(&crypto::crc32_ieee_tables, crc_register, byte);
}

} // namespace zel::zip
