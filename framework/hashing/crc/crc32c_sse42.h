// crc32c_sse42.h: CRC-32C with the SSE4.2 CRC32 instruction on three interleaved streams.
//
// Three streams hide the instruction's latency; their registers are then combined by carrying
// the earlier ones across the bytes that follow them, either through lookup tables or, when
// combine_by_multiplication is true, with PCLMULQDQ. Nothing checks the processor: call only
// with feature::sse42, and with feature::pclmulqdq too when the flag is true. The register is
// passed in and returned without inversion; results equal crc32_slice8 with crc32c_tables.
//
//   uint32_t crc = ~zel::crypto::crc32c_sse42(data, length, ~0u, false);
#pragma once
#include <cstdint>

namespace zel::crypto {

uint32_t crc32c_sse42(const void* data, uint32_t length, uint32_t crc, bool combine_by_multiplication);

} // namespace zel::crypto
