// padlock_probe.cpp: Centaur CPUID leaves and the PadLock known-answer tests.
#include "framework/hashing/padlock/padlock_probe.h"

#include "framework/hashing/processor/cpuid_reader.h"
#include "framework/hashing/crypto_context.h"
#include "framework/hashing/padlock/padlock_aes_vectors.h"
#include "framework/hashing/padlock/padlock_instructions.h"

#include <cstring>

namespace zel::crypto {

namespace {

constexpr uint32_t centaur_max_leaf = 0xC0000000;
constexpr uint32_t centaur_features = 0xC0000001;

// Hash-test answers for the SHA-1 then SHA-256 run over the digest area preloaded with 0..127.
// NOT verified against hardware: a model that hashes block by block from native-order words
// gives other numbers. A wrong constant fails safe (PadLock off, software hashing).
constexpr uint32_t hash_test_block_mode[3] = {0xD94C26C6, 0xDF4BE2F9, 0x3D472E12};
constexpr uint32_t hash_test_whole_message[3] = {0x3BC155D6, 0x0929FDA9, 0x3050F33F};
// Words 0, 3, 7 and 14 of the SHA-512 chaining value (native-order 64-bit words) after one
// block of 0..127 from a zero state; a software SHA-512 compression reproduces them.
constexpr uint32_t sha512_test_words[4] = {0x202592A2, 0xA43696DA, 0xB1A6455E, 0xD03425FC};

// AES control words: rounds in bits 0-3, software key schedule (bit 7), decrypt (bit 9),
// key size in bits 10-11.
constexpr uint32_t aes128_encrypt = 0x8A;
// 0x48C reads as 12 rounds (0xC), bit 7 for the supplied schedule and 1 in bits 10-11 for a
// 192-bit key; 0xA8E below it is 14 rounds, bits 7 and 9, and 2 in bits 10-11.
constexpr uint32_t aes192_encrypt = 0x48C;
constexpr uint32_t aes256_decrypt = 0xA8E;

// Both bits of the pair set: the unit is present and enabled.
bool has_pair(uint32_t edx, unsigned low) {
    // With low = 10 the mask is 0xC00, so an EDX that holds just 0x400 of the pair fails.
    const uint32_t pair = 3u << low;
    return (edx & pair) == pair;
}

// The index counts 32-bit words, so index 3 reads bytes 12 to 15; memcpy avoids reading a byte
// buffer through a uint32_t pointer.
uint32_t word_at(const uint8_t* bytes, unsigned index) {
    uint32_t word;
    std::memcpy(&word, bytes + 4 * index, sizeof word);
    return word;
}

void fill_counting(uint8_t* bytes, unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
        bytes[i] = static_cast<uint8_t>(i);
    }
}

int32_t read_centaur_leaves(void* argument) {
    auto* leaves = static_cast<padlock_cpuid*>(argument);
    leaves->max_leaf = read_cpuid(centaur_max_leaf).eax;
    // A processor without these leaves can answer the first query with an unrelated value, so the
    // feature leaf is read only when the reported maximum covers it; otherwise features keeps the
    // zero set by read_padlock_cpuid.
    if (leaves->max_leaf >= centaur_features) {
        leaves->features = read_cpuid(centaur_features).edx;
    }
    return 0;
}

int32_t run_sha512_blocks(void* area) {
    alignas(16) uint8_t message[128];
    fill_counting(message, sizeof message);
    padlock_instruction_table().xsha512_blocks(message, area, 1);
    return 0;
}

// Under its own guard: a fault here costs only the SHA-512 bit.
bool sha512_test_passes() {
    alignas(16) uint8_t area[128] = {};
    const guarded_call call{&run_sha512_blocks, area};
    if (run_guarded(&call) != 0) {
        return false;
    }
    // These index 32-bit halves of the 64-bit words: 0 and 14 are the low halves of words 0 and 7,
    // 3 and 7 the high halves of words 1 and 3.
    const unsigned indices[4] = {0, 3, 7, 14};
    for (unsigned i = 0; i < 4; ++i) {
        if (word_at(area, indices[i]) != sha512_test_words[i]) {
            return false;
        }
    }
    return true;
}

bool hash_test_passes(bool block_mode) {
    uint32_t words[3];
    padlock_hash_test_words(block_mode, words);
    return std::memcmp(words, padlock_hash_test_expected(block_mode), sizeof words) == 0;
}

// Chains AES-128 ECB encryption, AES-192 ECB encryption and AES-256 CBC decryption, each reading
// what the one before wrote, so a single comparison at the end covers all three. The order, block
// counts and IV are part of the expected answer.
bool aes_test_passes() {
    const padlock_instructions& unit = padlock_instruction_table();
    alignas(16) uint32_t schedule[60];
    // One 60-word schedule, enough for the 15 round keys of AES-256, serves all three key sizes;
    // the local copy provides the 16-byte alignment the unit needs.
    std::memcpy(schedule, padlock_aes_test_key_schedule, sizeof schedule);
    alignas(16) uint8_t iv[16];
    for (unsigned i = 0; i < sizeof iv; ++i) {
        iv[i] = static_cast<uint8_t>(0x11 * i);
    }
    alignas(16) uint8_t message[64];
    fill_counting(message, sizeof message);
    alignas(16) uint8_t output[64] = {};
    alignas(16) uint32_t control[4] = {aes128_encrypt, 0, 0, 0};
    unit.xcrypt_ecb(schedule, control, message, output, 4);
    control[0] = aes192_encrypt;
    // Three blocks are written back, so the last 16 bytes of message still hold the counting
    // values 48 to 63 when the CBC step reads them.
    unit.xcrypt_ecb(schedule, control, output, message, 3);
    control[0] = aes256_decrypt;
    unit.xcrypt_cbc(schedule, control, message, output, 4, iv);
    // One word from each 16-byte block, at a different position in each: 5 is word 1 of block 1,
    // 10 is word 2 of block 2.
    const unsigned indices[4] = {0, 5, 10, 15};
    for (unsigned i = 0; i < 4; ++i) {
        if (word_at(output, indices[i]) != padlock_aes_test_expected[i]) {
            return false;
        }
    }
    return true;
}

struct probe_run {
    padlock_cpuid leaves;
    uint32_t signature;
    // Stays 0 until run_probe reaches its last step, so an early return reports no units.
    uint64_t bits;
};

int32_t run_probe(void* argument) {
    auto* run = static_cast<probe_run*>(argument);
    uint64_t bits = padlock_reported_bits(run->leaves, run->signature);
    if ((bits & (feature::padlock_hash | feature::padlock_hash_blocks)) != 0) {
        if (!hash_test_passes((bits & feature::padlock_hash_blocks) != 0)) {
            // Leaves run->bits at 0, which drops the AES and random units along with the hash
            // unit.
            return 0;
        }
        if ((bits & feature::padlock_sha512) != 0 && !sha512_test_passes()) {
            bits &= ~feature::padlock_sha512;
        }
    }
    if ((bits & feature::padlock_aes) != 0 && !aes_test_passes()) {
        bits &= ~(feature::padlock_aes | feature::padlock_aes_extended);
    }
    // Random output has no known answer, so the result is ignored; a fault here reaches the outer
    // guard and turns the whole probe result into 0.
    if ((bits & feature::padlock_rng) != 0) {
        alignas(16) uint8_t scratch[32];
        padlock_instruction_table().xstore(scratch);
    }
    run->bits = bits;
    return 0;
}

} // namespace

padlock_cpuid read_padlock_cpuid() {
    padlock_cpuid leaves{};
    const guarded_call call{&read_centaur_leaves, &leaves};
    if (run_guarded(&call) != 0) {
        // Fresh zeros are returned because max_leaf may already have been filled in when the fault
        // came.
        return {};
    }
    return leaves;
}

// Later bits build on earlier ones, so the order of the checks matters: block mode needs the hash
// bit, and SHA-512 needs block mode. EDX 0xC00 with signature 0x6F2 gives padlock_hash and
// padlock_hash_blocks; with signature 0x6A9 it gives padlock_hash alone.
uint64_t padlock_reported_bits(const padlock_cpuid& leaves, uint32_t signature) {
    if (leaves.max_leaf < centaur_features) {
        return 0;
    }
    const uint32_t edx = leaves.features;
    uint64_t bits = 0;
    if (has_pair(edx, 10)) {
        bits |= feature::padlock_hash;
    }
    if (has_pair(edx, 2)) {
        bits |= feature::padlock_rng;
    }
    if (has_pair(edx, 6)) {
        bits |= feature::padlock_aes;
    }
    if ((bits & feature::padlock_hash) != 0 && signature >= 0x6F0 && signature <= 0x6FF) {
        bits |= feature::padlock_hash_blocks;
    }
    if ((bits & feature::padlock_aes) != 0 && has_pair(edx, 8)) {
        bits |= feature::padlock_aes_extended;
    }
    if ((bits & feature::padlock_aes) != 0 && (signature & 0xFFF) == 0x6F2) {
        bits |= feature::padlock_aes_signature;
    }
    if ((bits & feature::padlock_hash_blocks) != 0 && has_pair(edx, 25)) {
        bits |= feature::padlock_sha512;
    }
    return bits;
}

uint64_t probe_padlock_with(const padlock_cpuid& leaves, uint32_t signature) {
    probe_run run{leaves, signature, 0};
    const guarded_call call{&run_probe, &run};
    return run_guarded(&call) == 0 ? run.bits : 0;
}

uint64_t probe_padlock(uint32_t signature) {
    return probe_padlock_with(read_padlock_cpuid(), signature);
}

// SHA-256 starts from the area SHA-1 has just updated, so the three words depend on both
// algorithms and on their order. The block forms consume the first 64 bytes of message, the
// whole-message forms all 128 plus padding, hence the separate expected answers.
void padlock_hash_test_words(bool block_mode, uint32_t words[3]) {
    const padlock_instructions& unit = padlock_instruction_table();
    alignas(16) uint8_t message[128];
    alignas(16) uint8_t area[128];
    fill_counting(message, sizeof message);
    fill_counting(area, sizeof area);
    if (block_mode) {
        unit.xsha1_blocks(message, area, 1);
        unit.xsha256_blocks(message, area, 1);
    } else {
        unit.xsha1_full(message, area, sizeof message);
        unit.xsha256_full(message, area, sizeof message);
    }
    words[0] = word_at(area, 0);
    words[1] = word_at(area, 3);
    words[2] = word_at(area, 7);
}

const uint32_t* padlock_hash_test_expected(bool block_mode) {
    return block_mode ? hash_test_block_mode : hash_test_whole_message;
}

} // namespace zel::crypto
