// sha256_block_select.cpp: which SHA-256 block function a feature word gets.
#include "framework/hashing/crypto_context.h"
#include "framework/hashing/sha256/sha256_blocks.h"

namespace zel::crypto {

sha256_block_fn select_sha256_block(uint64_t features) {
    if ((features & feature::ssse3) == 0) {
        return &sha256_block_x86;
    }
    if ((features & feature::sha) != 0) {
        return &sha256_block_shaext;
    }
    // Bit 10 is only present when the system saves the AVX register state.
    if ((features & feature::avx) == 0) {
        return &sha256_block_ssse3;
    }
    if ((features & feature::bmi2) != 0) {
        return &sha256_block_avx_bmi;
    }
    // SHRD rotations only pay off on the cores of bit 41; elsewhere SSSE3 with ROR is faster.
    if ((features & feature::prefers_shrd_rotations) != 0) {
        return &sha256_block_avx;
    }
    return &sha256_block_ssse3;
}

std::span<const sha256_block_variant> sha256_block_variants() {
    using namespace feature;
    static constexpr sha256_block_variant variants[] = {
        {"x86", &sha256_block_x86, 0},
        {"ssse3", &sha256_block_ssse3, ssse3},
        {"avx", &sha256_block_avx, ssse3 | avx},
        {"avx_bmi", &sha256_block_avx_bmi, ssse3 | avx | bmi1 | bmi2},
        {"shaext", &sha256_block_shaext, ssse3 | sse41 | sha},
    };
    return variants;
}

} // namespace zel::crypto
