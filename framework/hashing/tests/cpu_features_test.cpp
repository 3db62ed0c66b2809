// The probe on this processor: the word in the crypto context agrees with what CPUID reports.
#include "framework/hashing/processor/cpu_features.h"

#include "framework/hashing/crypto_context.h"
#include "framework/hashing/tests/processor_state.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace zel::crypto {
namespace {

using namespace feature;

TEST(cpu_features, context_word_keeps_the_reported_groups_that_pass) {
    ensure_context();
    const uint64_t word = context().features;
    std::printf("feature word: 0x%016llx\n", static_cast<unsigned long long>(word));

    // Every reported group must survive its self-test; the AVX groups only where the system
    // enabled the AVX state.
    const uint64_t reported = reported_features();
    uint64_t expected = reported & (fpu | mmx | sse | sse2 | sse3 | ssse3 | sse41 | sse42 | popcnt |
                                    aesni | pclmulqdq | sha | rdrand | rdseed | erms);
    if (system_enables_state(0x06)) {
        expected |= reported & (avx | avx2 | bmi1 | bmi2 | adx);
    }
    EXPECT_EQ(word & expected, expected);
    EXPECT_EQ(word & ~reported & ~padlock_all, 0u) << "only reported bits, besides PadLock";
    EXPECT_EQ(word, probe_features()) << "a second probe finds the same word";
}

// The processor the tests run on here (QEMU's "max" model) has all of these; elsewhere the
// check follows what CPUID and XCR0 say.
TEST(cpu_features, word_has_ssse3_sha_avx_avx2_bmi2_where_reported) {
    const uint64_t wanted = ssse3 | sha | avx | avx2 | bmi2;
    if ((reported_features() & wanted) != wanted || !system_enables_state(0x06)) {
        GTEST_SKIP() << "this processor or system lacks one of SSSE3, SHA, AVX, AVX2, BMI2";
    }
    ensure_context();
    EXPECT_EQ(context().features & wanted, wanted);
}

TEST(cpu_features, cpuid_leaves_name_a_vendor) {
    const cpuid_leaves leaves = read_cpuid_leaves();
    EXPECT_GE(leaves.leaf0.eax, 1u);
    EXPECT_NE(leaves.leaf0.ebx, 0u);
    EXPECT_NE(leaves.leaf1.eax, 0u);
}

} // namespace
} // namespace zel::crypto
