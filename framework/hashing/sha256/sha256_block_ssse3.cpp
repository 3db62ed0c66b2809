// sha256_block_ssse3.cpp: the SHA-256 block function with an SSSE3 message schedule.
//
// Legacy-encoded XMM code for the schedule (PSHUFB, PALIGNR), ROR rotations in the rounds.
#include "framework/hashing/sha256/sha256_blocks.h"
#include "framework/hashing/sha256/sha256_vector_schedule.h"

namespace zel::crypto {

__attribute__((target("ssse3"))) void sha256_block_ssse3(sha256_context* ctx, const void* data, uint32_t count) {
    sha256_detail::sha256_blocks_vector_schedule<sha256_detail::ror_rotations>(ctx->state, data, count);
}

} // namespace zel::crypto
