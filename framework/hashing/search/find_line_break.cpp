/*
 * Scans forward one byte at a time; for a CR LF pair the result points at the CR.
 */
#include "framework/hashing/search/find_line_break.h"

namespace zel::crypto {

const void* find_line_break(const void* data, uint32_t length) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (uint32_t i = 0; i < length; ++i) {
        if (p[i] == '\r' || p[i] == '\n') {
            return p + i;
        }
    }
    return nullptr;
}

} // namespace zel::crypto
