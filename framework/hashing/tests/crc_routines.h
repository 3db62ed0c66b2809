// crc_routines.h: every CRC routine of the hashing library as one table, for the tests and tools.
//
// One row per routine: the family ("crc32" for the IEEE polynomial, "crc32c" for Castagnoli),
// the variant, the polynomial, the feature bits it needs and a uniform call (register in and out
// without inversion, as the library's routines take it).
//
//   for (const crc_routine& r : crc_routines())
//       if ((features & r.needs) == r.needs) crc = ~r.run(data, length, ~0u);
#pragma once
#include <cstdint>
#include <span>

namespace zel::crypto::test_support {

struct crc_routine {
    const char* family;  // "crc32" or "crc32c"
    const char* variant; // "slice8", "slice4", "clmul", "sse42_tables", "sse42_multiplication"
    uint32_t polynomial; // crc32_polynomial.h
    uint64_t needs;      // feature bits (crypto_context.h)
    uint32_t (*run)(const void* data, uint32_t length, uint32_t crc);
};

std::span<const crc_routine> crc_routines();

} // namespace zel::crypto::test_support
