/*
 * Builds both table sets at compile time, table 0 by eight single-bit steps per index and each
 * later table from the one before it.
 */
#include "framework/hashing/crc/crc32_tables.h"

namespace zel::crypto {
namespace {

constexpr crc32_tables make_tables(uint32_t polynomial) {
    crc32_tables t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t r = i;
        for (int bit = 0; bit < 8; ++bit) {
            r = crc32_times_x(r, polynomial);
        }
        t.table[0][i] = r;
    }
    for (int k = 1; k < 8; ++k) {
        for (uint32_t i = 0; i < 256; ++i) {
            const uint32_t previous = t.table[k - 1][i];
            // Runs the previous entry through one more zero byte, so table 0 must be complete
            // first.
            t.table[k][i] = (previous >> 8) ^ t.table[0][previous & 0xFF];
        }
    }
    return t;
}

} // namespace

constinit const crc32_tables crc32_ieee_tables = make_tables(crc32_ieee_polynomial);
constinit const crc32_tables crc32c_tables = make_tables(crc32c_polynomial);

} // namespace zel::crypto
