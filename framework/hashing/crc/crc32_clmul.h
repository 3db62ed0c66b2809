// crc32_clmul.h: CRC-32 / CRC-32C by carry-less folding (PCLMULQDQ with SSE4.1).
//
// Nothing checks the processor here: call these only when the feature word has
// feature::pclmulqdq and feature::sse41. Results equal crc32_slice8 for any input; the register
// is passed in and returned without inversion.
//
//   const uint64_t needs = zel::crypto::feature::pclmulqdq | zel::crypto::feature::sse41;
//   if ((zel::crypto::context().features & needs) == needs)
//       crc = ~zel::crypto::crc32c_clmul(data, length, ~0u);
#pragma once
#include "framework/hashing/crc/crc32_tables.h"

#include <cstdint>

namespace zel::crypto {

// Multipliers of one polynomial, each pair {for the first 8 bytes of a lane, for the last 8}.
struct crc32_fold_constants {
    uint64_t fold_by_4[2]; // four 16-byte lanes across 64 bytes
    uint64_t fold_by_1[2]; // one lane across 16 bytes
    uint64_t reduce[2];    // 128 bits down to 64
    const crc32_tables* tables;
};

extern const crc32_fold_constants crc32_ieee_fold_constants;
extern const crc32_fold_constants crc32c_fold_constants;

uint32_t crc32_fold_clmul(const void* data, uint32_t length, uint32_t crc,
                          const crc32_fold_constants* constants);
uint32_t crc32_ieee_clmul(const void* data, uint32_t length, uint32_t crc);
uint32_t crc32c_clmul(const void* data, uint32_t length, uint32_t crc);

} // namespace zel::crypto
