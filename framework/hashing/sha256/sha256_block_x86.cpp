// sha256_block_x86.cpp: the SHA-256 block function in plain 32-bit integer code.
//
// Built for the default target, which has no SIMD at all: the schedule and the rounds use
// general registers only (ROR for rotations, BSWAP for the big-endian loads).
#include "framework/hashing/byte_order.h"
#include "framework/hashing/sha256/sha256_blocks.h"
#include "framework/hashing/sha256/sha256_constants.h"
#include "framework/hashing/sha256/sha256_scalar_rounds.h"

namespace zel::crypto {

void sha256_block_x86(sha256_context* ctx, const void* data, uint32_t count) {
    using namespace sha256_detail;
    const auto* block = static_cast<const uint8_t*>(data);
    uint32_t w[64];
    uint32_t wk[64];
    for (; count != 0; --count, block += 64) {
        for (int t = 0; t < 16; ++t) {
            w[t] = load_be32(block + 4 * t); // compiles to BSWAP
        }
        for (int t = 16; t < 64; ++t) {
            w[t] = small_sigma1<ror_rotations>(w[t - 2]) + w[t - 7] + small_sigma0<ror_rotations>(w[t - 15]) + w[t - 16];
        }
        for (int t = 0; t < 64; ++t) {
            wk[t] = w[t] + sha256_k[t];
        }
        sha256_compress<ror_rotations>(ctx->state, wk);
    }
}

} // namespace zel::crypto
