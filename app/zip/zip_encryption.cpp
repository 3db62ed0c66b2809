/*
 * Turns entry bytes into cipher bytes and back with three running keys. Each byte processed
 * changes the keys for the next, so one object must take an entry's bytes in order, starting with
 * its header.
 */
#include "app/zip/zip_encryption.h"

#include "app/zip/crc32_update.h"

#include <cstdlib>

namespace zel::zip {

zip_cipher::zip_cipher(std::string_view password) : keys_{0x12345678, 0x23456789, 0x34567890} {
    for (const char c : password) {
        update_keys(static_cast<uint8_t>(c));
    }
}

uint8_t zip_cipher::key_stream_byte() const {
    // temp is at most 0xFFFF, so the product below stays within 32 bits.
    const uint32_t temp = (keys_[2] & 0xFFFF) | 2;
    return static_cast<uint8_t>((temp * (temp ^ 1)) >> 8);
}

void zip_cipher::update_keys(uint8_t plain) {
    keys_[0] = crc32_byte(keys_[0], plain);
    keys_[1] = (keys_[1] + (keys_[0] & 0xFF)) * 134775813 + 1;
    keys_[2] = crc32_byte(keys_[2], static_cast<uint8_t>(keys_[1] >> 24));
}

void zip_cipher::encrypt(uint8_t* data, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        // Saved before it is overwritten: the keys must step on the plain byte, as in decrypt, or
        // the two would part after one byte.
        const uint8_t plain = data[i];
        data[i] = plain ^ key_stream_byte();
        update_keys(plain);
    }
}

void zip_cipher::decrypt(uint8_t* data, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        data[i] ^= key_stream_byte();
        update_keys(data[i]);
    }
}

std::array<uint8_t, encryption_header_size> encryption_header(uint16_t dos_time) {
    std::array<uint8_t, encryption_header_size> header{};
    for (uint8_t& byte : header) {
        byte = static_cast<uint8_t>(std::rand() >> 7);
    }
    header[encryption_header_size - 1] = static_cast<uint8_t>(dos_time >> 8);
    return header;
}

} // namespace zel::zip
