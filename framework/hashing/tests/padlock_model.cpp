// padlock_model.cpp: the PadLock units in plain C++. Runs inside guarded calls that may
// resume after a fault, so nothing here holds resources across a memory access.
#include "framework/hashing/tests/padlock_model.h"

#include "framework/hashing/tests/portable_aes.h"
#include "framework/hashing/tests/portable_sha.h"

#include <cstring>

namespace zel::crypto::test_support {

namespace {

model_hash_log g_log{};

void log_call(padlock_hash_fn form, const void* source, uint32_t count) {
    if (g_log.count < sizeof g_log.calls / sizeof g_log.calls[0]) {
        g_log.calls[g_log.count] = {form, source, count};
    }
    ++g_log.count;
}

using compress32_fn = void (*)(uint32_t*, const uint8_t*);

// Block form over 32-bit chaining words: state memory is updated after each block.
void blocks_32(compress32_fn compress, unsigned words, const void* source, void* state, uint32_t block_count) {
    uint32_t h[8];
    std::memcpy(h, state, 4 * words);
    const auto* data = static_cast<const uint8_t*>(source);
    for (uint32_t i = 0; i < block_count; ++i) {
        compress(h, data + 64 * i);
        std::memcpy(state, h, 4 * words);
    }
}

// Whole-message form, nothing hashed before: whole blocks as above, then the partial block,
// read byte by byte (or taken as zeros), then the padding with the length byte_count.
void whole_message_32(compress32_fn compress, unsigned words, const void* source, void* state, uint32_t byte_count,
                      bool read_tail) {
    const uint32_t whole = byte_count / 64;
    blocks_32(compress, words, source, state, whole);
    const auto* tail = static_cast<const volatile uint8_t*>(source) + 64 * whole;
    const uint32_t tail_size = byte_count % 64;
    uint8_t partial[64] = {};
    for (uint32_t i = 0; read_tail && i < tail_size; ++i) {
        partial[i] = tail[i];
    }
    uint32_t h[8];
    std::memcpy(h, state, 4 * words);
    uint8_t digest[32];
    sha_reference_finish(compress, h, words, partial, tail_size, byte_count, digest);
    std::memcpy(state, h, 4 * words);
}

void model_xcrypt_ecb(const void* key_schedule, const void* control, const void* source, void* destination,
                      uint32_t block_count) {
    uint32_t word;
    std::memcpy(&word, control, sizeof word);
    const unsigned rounds = word & 0xF;
    const bool decrypt = (word & 0x200) != 0;
    const auto* keys = static_cast<const uint8_t*>(key_schedule);
    const auto* in = static_cast<const uint8_t*>(source);
    auto* out = static_cast<uint8_t*>(destination);
    for (uint32_t i = 0; i < block_count; ++i) {
        if (decrypt) {
            aes_decrypt_block(keys, rounds, in + 16 * i, out + 16 * i);
        } else {
            aes_encrypt_block(keys, rounds, in + 16 * i, out + 16 * i);
        }
    }
}

void model_xcrypt_cbc(const void* key_schedule, const void* control, const void* source, void* destination,
                      uint32_t block_count, void* iv) {
    uint32_t word;
    std::memcpy(&word, control, sizeof word);
    const unsigned rounds = word & 0xF;
    const bool decrypt = (word & 0x200) != 0;
    const auto* keys = static_cast<const uint8_t*>(key_schedule);
    const auto* in = static_cast<const uint8_t*>(source);
    auto* out = static_cast<uint8_t*>(destination);
    uint8_t chain[16];
    std::memcpy(chain, iv, sizeof chain);
    for (uint32_t i = 0; i < block_count; ++i) {
        uint8_t block[16];
        if (decrypt) {
            aes_decrypt_block(keys, rounds, in + 16 * i, block);
            for (unsigned j = 0; j < 16; ++j) {
                block[j] ^= chain[j];
            }
            std::memcpy(chain, in + 16 * i, sizeof chain);
        } else {
            for (unsigned j = 0; j < 16; ++j) {
                block[j] = in[16 * i + j] ^ chain[j];
            }
            aes_encrypt_block(keys, rounds, block, block);
            std::memcpy(chain, block, sizeof chain);
        }
        std::memcpy(out + 16 * i, block, sizeof block);
    }
    std::memcpy(iv, chain, sizeof chain);
}

uint32_t model_xstore(void* buffer) {
    const uint8_t bytes[8] = {0x5A, 0xA5, 0x3C, 0xC3, 0x0F, 0xF0, 0x96, 0x69};
    std::memcpy(buffer, bytes, sizeof bytes);
    return sizeof bytes;
}

} // namespace

void model_xsha1_full(const void* source, void* state, uint32_t byte_count) {
    log_call(&model_xsha1_full, source, byte_count);
    whole_message_32(&sha1_reference_block, 5, source, state, byte_count, true);
}

void model_xsha256_full(const void* source, void* state, uint32_t byte_count) {
    log_call(&model_xsha256_full, source, byte_count);
    whole_message_32(&sha256_reference_block, 8, source, state, byte_count, true);
}

void model_xsha256_full_padding_early(const void* source, void* state, uint32_t byte_count) {
    log_call(&model_xsha256_full_padding_early, source, byte_count);
    whole_message_32(&sha256_reference_block, 8, source, state, byte_count, false);
}

void model_xsha1_blocks(const void* source, void* state, uint32_t block_count) {
    log_call(&model_xsha1_blocks, source, block_count);
    blocks_32(&sha1_reference_block, 5, source, state, block_count);
}

void model_xsha256_blocks(const void* source, void* state, uint32_t block_count) {
    log_call(&model_xsha256_blocks, source, block_count);
    blocks_32(&sha256_reference_block, 8, source, state, block_count);
}

void model_xsha512_blocks(const void* source, void* state, uint32_t block_count) {
    log_call(&model_xsha512_blocks, source, block_count);
    uint64_t h[8];
    std::memcpy(h, state, sizeof h);
    const auto* data = static_cast<const uint8_t*>(source);
    for (uint32_t i = 0; i < block_count; ++i) {
        sha512_reference_block(h, data + 128 * i);
        std::memcpy(state, h, sizeof h);
    }
}

padlock_instructions padlock_model() {
    return {&model_xsha1_full,     &model_xsha256_full, &model_xsha1_blocks, &model_xsha256_blocks,
            &model_xsha512_blocks, &model_xcrypt_ecb,   &model_xcrypt_cbc,   &model_xstore};
}

const model_hash_log& model_log() {
    return g_log;
}

void reset_model_log() {
    g_log = {};
}

scoped_padlock_table::scoped_padlock_table(const padlock_instructions& table) {
    reset_model_log();
    replace_padlock_instruction_table(table);
}

scoped_padlock_table::~scoped_padlock_table() {
    restore_padlock_instruction_table();
}

} // namespace zel::crypto::test_support
