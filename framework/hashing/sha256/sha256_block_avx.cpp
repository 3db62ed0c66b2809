// sha256_block_avx.cpp: the SHA-256 block function with an AVX message schedule and SHRD rounds.
//
// For the cores where a double shift of a register by itself rotates faster than ROR. GCC has
// no intrinsic for SHRD and would write ROR, hence the inline assembly.
#include "framework/hashing/sha256/sha256_blocks.h"
#include "framework/hashing/sha256/sha256_vector_schedule.h"

namespace zel::crypto {
namespace {

struct shrd_rotations : sha256_detail::plain_choose {
    template <unsigned n>
    [[gnu::always_inline]] static uint32_t rotr(uint32_t x) {
        __asm__("shrdl %1, %0, %0" : "+r"(x) : "I"(n) : "cc");
        return x;
    }
};

} // namespace

__attribute__((target("avx"))) void sha256_block_avx(sha256_context* ctx, const void* data, uint32_t count) {
    sha256_detail::sha256_blocks_vector_schedule<shrd_rotations>(ctx->state, data, count);
}

} // namespace zel::crypto
