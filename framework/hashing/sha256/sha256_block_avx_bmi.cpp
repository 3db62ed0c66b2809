// sha256_block_avx_bmi.cpp: the SHA-256 block function with an AVX message schedule and BMI rounds.
//
// RORX rotates into a fresh register without touching the flags and ANDN gives ~e & g in one
// instruction. Both are written as inline assembly so the choice does not depend on the
// compiler's instruction selection.
#include "framework/hashing/sha256/sha256_blocks.h"
#include "framework/hashing/sha256/sha256_vector_schedule.h"

namespace zel::crypto {
namespace {

struct bmi_rotations {
    template <unsigned n>
    [[gnu::always_inline]] static uint32_t rotr(uint32_t x) {
        uint32_t result;
        __asm__("rorxl %2, %1, %0" : "=r"(result) : "rm"(x), "I"(n));
        return result;
    }

    [[gnu::always_inline]] static uint32_t choose(uint32_t e, uint32_t f, uint32_t g) {
        uint32_t not_e_and_g;
        __asm__("andnl %2, %1, %0" : "=r"(not_e_and_g) : "r"(e), "rm"(g) : "cc");
        return (e & f) ^ not_e_and_g;
    }
};

} // namespace

__attribute__((target("avx,bmi,bmi2"))) void sha256_block_avx_bmi(sha256_context* ctx, const void* data,
                                                                   uint32_t count) {
    sha256_detail::sha256_blocks_vector_schedule<bmi_rotations>(ctx->state, data, count);
}

} // namespace zel::crypto
