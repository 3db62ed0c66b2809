// Which SHA-256 block function a feature word selects, and that sha256_init asks the crypto
// context's word.
#include "framework/hashing/crypto_context.h"
#include "framework/hashing/sha256/sha256_blocks.h"
#include "framework/hashing/sha256/sha256_engine.h"
#include "framework/hashing/tests/scoped_crypto_context.h"

#include <gtest/gtest.h>

namespace zel::crypto {
namespace {

using namespace feature;

// Holds one table of feature words with the block function each must select, and uses it twice.
// The first test passes the word straight to select_sha256_block; the second writes it into the
// crypto context and checks what sha256_init stored in the new hash context.
struct select_case {
    const char* name;
    uint64_t features;
    sha256_block_fn expected;
};

// The rows fix the precedence: without ssse3 the answer is x86; with it, sha comes first, then avx
// together with bmi2, then avx with prefers_shrd_rotations, and otherwise ssse3.
const select_case select_cases[] = {
    {"nothing", 0, &sha256_block_x86},
    {"no ssse3 but sha, avx, bmi2", sse2 | sse3 | sha | avx | bmi1 | bmi2, &sha256_block_x86},
    {"ssse3 only", sse2 | sse3 | ssse3, &sha256_block_ssse3},
    {"ssse3 and sha", ssse3 | sse41 | sha, &sha256_block_shaext},
    {"sha wins over avx and bmi2", ssse3 | sse41 | sha | avx | bmi1 | bmi2 | prefers_shrd_rotations,
     &sha256_block_shaext},
    {"avx and bmi2", ssse3 | sse41 | avx | bmi1 | bmi2, &sha256_block_avx_bmi},
    {"bmi2 wins over bit 41", ssse3 | avx | bmi1 | bmi2 | prefers_shrd_rotations, &sha256_block_avx_bmi},
    {"avx on a shrd core", ssse3 | avx | prefers_shrd_rotations, &sha256_block_avx},
    {"avx elsewhere", ssse3 | avx, &sha256_block_ssse3},
    {"avx state not enabled: bit 10 absent", ssse3 | bmi1 | bmi2 | prefers_shrd_rotations, &sha256_block_ssse3},
    {"avx state not enabled, sha present", ssse3 | sse41 | sha | prefers_shrd_rotations, &sha256_block_shaext},
    {"padlock does not change the choice", ssse3 | padlock_hash | padlock_hash_blocks, &sha256_block_ssse3},
};

TEST(sha256_block_select, feature_word_table) {
    for (const select_case& c : select_cases) {
        EXPECT_EQ(select_sha256_block(c.features), c.expected) << c.name;
    }
}

TEST(sha256_block_select, init_selects_from_the_context_feature_word) {
    for (const select_case& c : select_cases) {
        if ((c.features & (padlock_hash | padlock_hash_blocks)) != 0) {
            continue; // would create a PadLock engine
        }
        const test_support::scoped_crypto_context saved;
        // The word may name instructions this processor lacks. None are executed, because no data
        // is fed and a final with null out and flags 0 does not pad.
        context().features = c.features;
        sha256_context ctx;
        sha256_init(&ctx);
        EXPECT_EQ(ctx.block_fn, c.expected) << c.name;
        // Has to follow the check, since releasing the context clears block_fn.
        sha256_final(&ctx, nullptr, 0);
    }
}

} // namespace
} // namespace zel::crypto
