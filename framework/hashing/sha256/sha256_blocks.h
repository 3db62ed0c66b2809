// sha256_blocks.h: the SHA-256 block functions and the choice among them.
//
// Five implementations of one compression step, each restricted to one instruction set, and
// the rule that picks one from the crypto context's feature word. All five give identical
// results; sha256_init calls select_sha256_block once per context.
//
//   ctx.block_fn = zel::crypto::select_sha256_block(zel::crypto::context().features);
//   zel::crypto::sha256_block_x86(&ctx, data, 1);   // or call a variant directly
#pragma once
#include "framework/hashing/sha256/sha256_engine.h"

#include <cstdint>
#include <span>

namespace zel::crypto {

// 32-bit integer instructions only (ROR, BSWAP).
void sha256_block_x86(sha256_context* ctx, const void* data, uint32_t count);
// SSSE3 message schedule (PSHUFB, PALIGNR), rounds in general registers with ROR.
void sha256_block_ssse3(sha256_context* ctx, const void* data, uint32_t count);
// VEX-encoded AVX message schedule, rounds with SHRD rotations.
void sha256_block_avx(sha256_context* ctx, const void* data, uint32_t count);
// VEX-encoded AVX message schedule, rounds with RORX and ANDN.
void sha256_block_avx_bmi(sha256_context* ctx, const void* data, uint32_t count);
// SHA extensions with SSSE3 shuffles and SSE4.1 blends.
void sha256_block_shaext(sha256_context* ctx, const void* data, uint32_t count);

// The block function for a feature word (crypto_context.h, namespace feature): SHA extensions,
// then AVX with BMI2, then AVX on cores that prefer SHRD rotations, then SSSE3, then x86.
sha256_block_fn select_sha256_block(uint64_t features);

// A block function with its name and the feature bits it needs to run at all (selection may
// still prefer another one); for tools and tests that run every variant this processor has.
struct sha256_block_variant {
    const char* name;
    sha256_block_fn fn;
    uint64_t needs;
};

// x86, ssse3, avx, avx_bmi, shaext, in that order.
std::span<const sha256_block_variant> sha256_block_variants();

} // namespace zel::crypto
