// The PadLock probe: CPUID bits of VIA processors, the known-answer tests through the software
// model (and through stand-ins that fail or fault), and the real probe on this machine.
#include "framework/hashing/padlock/padlock_probe.h"

#include "framework/hashing/crypto_context.h"
#include "framework/hashing/tests/padlock_model.h"

#include <gtest/gtest.h>

#include <cstring>

namespace zel::crypto {
namespace {

using namespace test_support;
namespace f = feature;

// CPUID 0xC0000001 EDX pairs (present, enabled).
constexpr uint32_t rng_pair = 0xC;            // bits 2, 3
constexpr uint32_t aes_pair = 0xC0;           // bits 6, 7
constexpr uint32_t aes_extended_pair = 0x300; // bits 8, 9
constexpr uint32_t hash_pair = 0xC00;         // bits 10, 11
constexpr uint32_t sha512_pair = 0x6000000;   // bits 25, 26
constexpr uint32_t all_units = rng_pair | aes_pair | aes_extended_pair | hash_pair | sha512_pair;
constexpr uint64_t all_bits = f::padlock_all;

struct cpuid_case {
    const char* name;
    padlock_cpuid leaves;
    uint32_t signature;
    uint64_t bits;
};

TEST(padlock_probe, cpuid_bits_of_via_processors) {
    const cpuid_case cases[] = {
        {"no Centaur leaves", {0, 0xFFFFFFFF}, 0x6F2, 0},
        {"leaf 0xC0000001 missing", {0xC0000000, 0xFFFFFFFF}, 0x6F2, 0},
        {"Nano with every unit", {0xC0000001, all_units}, 0x6F2, all_bits},
        {"Esther: hash unit without block mode", {0xC0000001, hash_pair}, 0x6A9, f::padlock_hash},
        {"hash present but not enabled", {0xC0000001, 0x400}, 0x6F2, 0},
        {"random unit only", {0xC0000001, rng_pair}, 0x6F2, f::padlock_rng},
        {"AES with the signature variant", {0xC0000001, aes_pair}, 0x6F2, f::padlock_aes | f::padlock_aes_signature},
        {"AES extended modes", {0xC0000001, aes_pair | aes_extended_pair}, 0x6A9,
         f::padlock_aes | f::padlock_aes_extended},
        {"extended modes without AES", {0xC0000001, aes_extended_pair}, 0x6F2, 0},
        {"block mode at 0x6F0", {0xC0000001, hash_pair}, 0x6F0, f::padlock_hash | f::padlock_hash_blocks},
        {"block mode at 0x6FF", {0xC0000001, hash_pair}, 0x6FF, f::padlock_hash | f::padlock_hash_blocks},
        {"no block mode at 0x6EF", {0xC0000001, hash_pair}, 0x6EF, f::padlock_hash},
        {"no block mode at 0x700", {0xC0000001, hash_pair}, 0x700, f::padlock_hash},
        {"SHA-512 needs block mode", {0xC0000001, hash_pair | sha512_pair}, 0x6A9, f::padlock_hash},
        {"SHA-512 with block mode", {0xC0000001, hash_pair | sha512_pair}, 0x6F5,
         f::padlock_hash | f::padlock_hash_blocks | f::padlock_sha512},
        {"SHA-512 half pair", {0xC0000001, hash_pair | 0x2000000}, 0x6F5, f::padlock_hash | f::padlock_hash_blocks},
        // Only the low 12 bits count for the AES variant; the whole signature for block mode.
        {"extended family 0x106F2", {0xC0000001, hash_pair | aes_pair}, 0x106F2,
         f::padlock_hash | f::padlock_aes | f::padlock_aes_signature},
    };
    for (const cpuid_case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(padlock_reported_bits(c.leaves, c.signature), c.bits);
    }
}

// Stand-ins for the hash unit: one that answers the hash test with the expected words (the
// model does not, see below), and failing or faulting units.
void write_expected(void* state, bool block_mode) {
    auto* words = static_cast<uint32_t*>(state);
    const uint32_t* expected = padlock_hash_test_expected(block_mode);
    words[0] = expected[0];
    words[3] = expected[1];
    words[7] = expected[2];
}
void answering_blocks(const void*, void* state, uint32_t) {
    write_expected(state, true);
}
void answering_full(const void*, void* state, uint32_t) {
    write_expected(state, false);
}
void leaves_state(const void*, void*, uint32_t) {}
void faulting_hash(const void*, void*, uint32_t) {
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
}
void leaves_output(const void*, const void*, const void*, void*, uint32_t) {}
uint32_t faulting_xstore(void*) {
    volatile int* volatile nowhere = nullptr;
    return static_cast<uint32_t>(*nowhere);
}

padlock_instructions answering_unit() {
    padlock_instructions t = padlock_model();
    t.xsha1_full = &leaves_state;
    t.xsha256_full = &answering_full;
    t.xsha1_blocks = &leaves_state;
    t.xsha256_blocks = &answering_blocks;
    return t;
}

struct flow_case {
    const char* name;
    uint32_t features;
    uint32_t signature;
    void (*adjust)(padlock_instructions&);
    uint64_t bits;
};

TEST(padlock_probe, known_answer_tests_keep_or_clear_bits) {
    const flow_case cases[] = {
        {"every unit passes", all_units, 0x6F2, [](padlock_instructions&) {}, all_bits},
        {"whole-message unit passes", hash_pair | rng_pair, 0x6A9, [](padlock_instructions&) {},
         f::padlock_hash | f::padlock_rng},
        {"hash mismatch clears everything", all_units, 0x6F2,
         [](padlock_instructions& t) { t.xsha256_blocks = &model_xsha256_blocks; }, 0},
        {"whole-message hash mismatch", all_units, 0x6A9,
         [](padlock_instructions& t) { t.xsha256_full = &model_xsha256_full; }, 0},
        {"hash fault clears everything", all_units, 0x6F2,
         [](padlock_instructions& t) { t.xsha1_blocks = &faulting_hash; }, 0},
        {"SHA-512 mismatch clears bit 63 alone", all_units, 0x6F2,
         [](padlock_instructions& t) { t.xsha512_blocks = &leaves_state; }, all_bits & ~f::padlock_sha512},
        {"SHA-512 fault clears bit 63 alone", all_units, 0x6F2,
         [](padlock_instructions& t) { t.xsha512_blocks = &faulting_hash; }, all_bits & ~f::padlock_sha512},
        {"AES mismatch clears bits 31 and 61", all_units, 0x6F2,
         [](padlock_instructions& t) { t.xcrypt_ecb = &leaves_output; },
         all_bits & ~(f::padlock_aes | f::padlock_aes_extended)},
        {"xstore fault clears everything", all_units, 0x6F2,
         [](padlock_instructions& t) { t.xstore = &faulting_xstore; }, 0},
        // Units that are not reported are not tested: their failures change nothing.
        {"no hash unit: no hash test", rng_pair | aes_pair, 0x6F2,
         [](padlock_instructions& t) { t.xsha1_blocks = t.xsha1_full = &faulting_hash; },
         f::padlock_rng | f::padlock_aes | f::padlock_aes_signature},
        {"no AES unit: no AES test", hash_pair | rng_pair, 0x6F2,
         [](padlock_instructions& t) { t.xcrypt_ecb = &leaves_output; },
         f::padlock_hash | f::padlock_hash_blocks | f::padlock_rng},
        {"no random unit: no xstore", hash_pair | aes_pair, 0x6A9,
         [](padlock_instructions& t) { t.xstore = &faulting_xstore; }, f::padlock_hash | f::padlock_aes},
    };
    for (const flow_case& c : cases) {
        SCOPED_TRACE(c.name);
        padlock_instructions table = answering_unit();
        c.adjust(table);
        scoped_padlock_table unit(table);
        EXPECT_EQ(probe_padlock_with({0xC0000001, c.features}, c.signature), c.bits);
    }
}

// The hash test over the software model. The model hashes block by block from the
// native-order words of the preloaded area, which gives these words (python: SHA-1
// compression of block 0..63 from the little-endian words of bytes 0..19, then SHA-256 from
// bytes 0..31 of the result; whole-message forms pad a 128-byte message) and NOT the
// constants the probe expects, which are unverified against hardware.
struct hash_words_case {
    bool block_mode;
    uint32_t words[3];
    padlock_hash_fn first;
    padlock_hash_fn second;
    uint32_t count;
};

TEST(padlock_probe, hash_test_runs_sha1_then_sha256_on_the_preloaded_area) {
    const hash_words_case cases[] = {
        {true, {0xCEEC5CC1, 0xD4285847, 0xCA4F2CA7}, &model_xsha1_blocks, &model_xsha256_blocks, 1},
        {false, {0x49FA2210, 0xDF12F5E6, 0xC29CC38F}, &model_xsha1_full, &model_xsha256_full, 128},
    };
    for (const hash_words_case& c : cases) {
        SCOPED_TRACE(c.block_mode ? "block forms" : "whole-message forms");
        scoped_padlock_table model(padlock_model());
        uint32_t words[3];
        padlock_hash_test_words(c.block_mode, words);
        EXPECT_EQ(words[0], c.words[0]);
        EXPECT_EQ(words[1], c.words[1]);
        EXPECT_EQ(words[2], c.words[2]);
        ASSERT_EQ(model_log().count, 2u);
        EXPECT_EQ(model_log().calls[0].form, c.first);
        EXPECT_EQ(model_log().calls[1].form, c.second);
        EXPECT_EQ(model_log().calls[0].count, c.count);
        EXPECT_EQ(model_log().calls[1].count, c.count);
    }
}

TEST(padlock_probe, real_probe_reports_nothing_without_centaur_leaves) {
    if (read_padlock_cpuid().max_leaf >= 0xC0000001) {
        GTEST_SKIP() << "this processor has the Centaur leaves";
    }
    EXPECT_EQ(probe_padlock(0x6F2), 0u);
    // Leaves that claim every unit on a processor without them: the real instructions raise
    // an illegal-instruction fault, which the guard absorbs, and nothing is reported.
    EXPECT_EQ(probe_padlock_with({0xC0000001, all_units}, 0x6F2), 0u);
}

TEST(padlock_probe, scoped_table_puts_the_real_wrappers_back) {
    {
        scoped_padlock_table model(padlock_model());
        EXPECT_EQ(padlock_instruction_table().xsha256_full, &model_xsha256_full);
    }
    const padlock_instructions& t = padlock_instruction_table();
    EXPECT_EQ(t.xsha1_full, &padlock_xsha1_full);
    EXPECT_EQ(t.xsha256_full, &padlock_xsha256_full);
    EXPECT_EQ(t.xsha1_blocks, &padlock_xsha1_blocks);
    EXPECT_EQ(t.xsha256_blocks, &padlock_xsha256_blocks);
    EXPECT_EQ(t.xsha512_blocks, &padlock_xsha512_blocks);
    EXPECT_EQ(t.xcrypt_ecb, &padlock_xcrypt_ecb);
    EXPECT_EQ(t.xcrypt_cbc, &padlock_xcrypt_cbc);
    EXPECT_EQ(t.xstore, &padlock_xstore);
}

} // namespace
} // namespace zel::crypto
