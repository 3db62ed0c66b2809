/*
 * XORs each byte in place, so a second call with the same value restores the buffer.
 */
#include "framework/hashing/search/xor_fill.h"

namespace zel::crypto {

void xor_fill(void* buffer, uint32_t length, uint8_t value) {
    auto* p = static_cast<uint8_t*>(buffer);
    for (uint32_t i = 0; i < length; ++i) {
        p[i] ^= value;
    }
}

} // namespace zel::crypto
