// padlock_model.cpp: the PadLock units in plain C++. Runs inside guarded calls that may
// resume after a fault, so nothing here holds resources across a memory access.
#include "framework/hashing/tests/padlock_model.h"

#include "framework/hashing/digests/sha1.h"
#include "framework/hashing/digests/sha1_block.h"
#include "framework/hashing/sha256/sha256_blocks.h"
#include "framework/hashing/digests/sha512_block.h"
#include "framework/hashing/tests/portable_aes.h"

#include <cstring>

namespace zel::crypto::test_support {

namespace {

// Emulates the PadLock hash, AES and xstore entries as ordinary functions that fit the instruction
// table. Each hash form logs its call in the shared g_log, then advances the chaining words in
// caller memory, through the 32-bit helpers or, for SHA-512, a loop of its own. Whole-message
// forms run the block helper first and pass the remainder to finish_message for padding. A
// scoped_padlock_table empties the log and installs a table, so it has to be alive while code
// under test looks up the entries.
model_hash_log g_log{};

void log_call(padlock_hash_fn form, const void* source, uint32_t count) {
    // Calls past the array are counted but not stored: after 17 calls count is 17 while calls[0]
    // to calls[15] hold data, so a reader must bound its index by the array size too.
    if (g_log.count < sizeof g_log.calls / sizeof g_log.calls[0]) {
        g_log.calls[g_log.count] = {form, source, count};
    }
    ++g_log.count;
}

using compress32_fn = void (*)(uint32_t* state, const void* blocks, uint32_t count);

// Block form over 32-bit chaining words: state memory is updated after each block.
void blocks_32(compress32_fn compress, unsigned words, const void* source, void* state, uint32_t block_count) {
    // Sized for SHA-256; SHA-1 fills the first five words, so words must not exceed 8.
    uint32_t h[8];
    std::memcpy(h, state, 4 * words);
    const auto* data = static_cast<const uint8_t*>(source);
    for (uint32_t i = 0; i < block_count; ++i) {
        compress(h, data + 64 * i, 1);
        // Storing inside the loop means a fault while reading block 2 leaves state with the result
        // of blocks 0 and 1.
        std::memcpy(state, h, 4 * words);
    }
}

// Whole-message form, nothing hashed before: whole blocks as above, then the partial block,
// read byte by byte (or taken as zeros), then the padding with the length byte_count.
void whole_message_32(compress32_fn compress, unsigned words, const void* source, void* state, uint32_t byte_count,
                      bool read_tail) {
    // A byte_count of 129 gives 2 whole blocks and a 1-byte tail at offset 128; 128 gives an empty
    // tail, and finish_message then adds only padding.
    const uint32_t whole = byte_count / 64;
    blocks_32(compress, words, source, state, whole);
    // volatile keeps each tail read a real memory access, so the compiler cannot drop it and a
    // fault comes before the padding changes state.
    const auto* tail = static_cast<const volatile uint8_t*>(source) + 64 * whole;
    const uint32_t tail_size = byte_count % 64;
    uint8_t partial[64] = {};
    // With read_tail false, partial stays zero but tail_size still counts towards the message
    // length.
    for (uint32_t i = 0; read_tail && i < tail_size; ++i) {
        partial[i] = tail[i];
    }
    uint32_t h[8];
    std::memcpy(h, state, 4 * words);
    // The tail is left out of the hashed count because finish_message adds it through update.
    finish_message(h, words, 64 * uint64_t{whole}, partial, tail_size);
    std::memcpy(state, h, 4 * words);
}

// The AES unit's control word: rounds in bits 0-3, decrypt in bit 9.
struct aes_control {
    unsigned rounds;
    bool decrypt;
};

aes_control control_of(const void* control) {
    uint32_t word;
    std::memcpy(&word, control, sizeof word);
    // For example, 0x20E means 14 rounds with decryption.
    return {word & 0xF, (word & 0x200) != 0};
}

// The schedule is used as given: for decryption the caller supplies the round keys already
// reversed, with the inner ones run through aes_inv_mix_columns.
void crypt_block(const void* key_schedule, aes_control control, const uint8_t* in, uint8_t* out) {
    const auto* keys = static_cast<const uint8_t*>(key_schedule);
    if (control.decrypt) {
        aes_decrypt_block(keys, control.rounds, in, out);
    } else {
        aes_encrypt_block(keys, control.rounds, in, out);
    }
}

void model_xcrypt_ecb(const void* key_schedule, const void* control, const void* source, void* destination,
                      uint32_t block_count) {
    const aes_control mode = control_of(control);
    const auto* in = static_cast<const uint8_t*>(source);
    auto* out = static_cast<uint8_t*>(destination);
    for (uint32_t i = 0; i < block_count; ++i) {
        crypt_block(key_schedule, mode, in + 16 * i, out + 16 * i);
    }
}

void model_xcrypt_cbc(const void* key_schedule, const void* control, const void* source, void* destination,
                      uint32_t block_count, void* iv) {
    const aes_control mode = control_of(control);
    const auto* in = static_cast<const uint8_t*>(source);
    auto* out = static_cast<uint8_t*>(destination);
    uint8_t chain[16];
    std::memcpy(chain, iv, sizeof chain);
    for (uint32_t i = 0; i < block_count; ++i) {
        // The result is built here and stored last, so source and destination may be the same
        // buffer.
        uint8_t block[16];
        if (mode.decrypt) {
            crypt_block(key_schedule, mode, in + 16 * i, block);
            for (unsigned j = 0; j < 16; ++j) {
                block[j] ^= chain[j];
            }
            // Must come before the store to out, which would overwrite this ciphertext when
            // working in place.
            std::memcpy(chain, in + 16 * i, sizeof chain);
        } else {
            for (unsigned j = 0; j < 16; ++j) {
                block[j] = in[16 * i + j] ^ chain[j];
            }
            crypt_block(key_schedule, mode, block, block);
            std::memcpy(chain, block, sizeof chain);
        }
        std::memcpy(out + 16 * i, block, sizeof block);
    }
    // Hands back the last ciphertext block, so a following call can continue the chain; with no
    // blocks the iv keeps its value.
    std::memcpy(iv, chain, sizeof chain);
}

// Stores the same 8 bytes on each call, which keeps results repeatable, and returns the number
// stored.
uint32_t model_xstore(void* buffer) {
    const uint8_t bytes[8] = {0x5A, 0xA5, 0x3C, 0xC3, 0x0F, 0xF0, 0x96, 0x69};
    std::memcpy(buffer, bytes, sizeof bytes);
    return sizeof bytes;
}

} // namespace

// Has the compress32_fn signature so that the 32-bit helpers can take it in place of sha1_block.
void sha256_block_words(uint32_t state[8], const void* blocks, uint32_t count) {
    sha256_context ctx{};
    std::memcpy(ctx.state, state, sizeof ctx.state);
    sha256_block_x86(&ctx, blocks, count);
    std::memcpy(state, ctx.state, sizeof ctx.state);
}

void finish_message(uint32_t* state, unsigned words, uint64_t hashed, const uint8_t* rest, size_t rest_size) {
    if (words == 8) {
        sha256_context ctx{};
        std::memcpy(ctx.state, state, sizeof ctx.state);
        // The length has to cover the earlier blocks: with hashed 128 and one remaining byte it
        // starts at 1024 bits and the padding encodes 1032.
        ctx.bit_count = hashed * 8;
        // The context starts zeroed, so this pointer must be set before update or pad can compress
        // a block.
        ctx.block_fn = &sha256_block_x86;
        sha256_update(&ctx, rest, static_cast<uint32_t>(rest_size));
        sha256_pad(&ctx);
        std::memcpy(state, ctx.state, sizeof ctx.state);
        return;
    }
    sha1 ctx;
    sha1::init(&ctx);
    // These assignments must follow init, which would otherwise replace the resumed chaining value
    // and length.
    ctx.H0 = state[0], ctx.H1 = state[1], ctx.H2 = state[2], ctx.H3 = state[3], ctx.H4 = state[4];
    ctx.bit_count_low = static_cast<uint32_t>(hashed * 8);
    // Upper half of the 64-bit bit length: hashed = 2^29 gives low 0 and high 1.
    ctx.bit_count_high = static_cast<uint32_t>(hashed * 8 >> 32);
    sha1::update(&ctx, rest, static_cast<uint32_t>(rest_size));
    uint8_t digest[sha1::digest_size];
    sha1::final(digest, &ctx);
    // The digest bytes are dropped; final is run for its padding, and the native-order words are
    // taken from the context.
    const uint32_t final_state[5] = {ctx.H0, ctx.H1, ctx.H2, ctx.H3, ctx.H4};
    std::memcpy(state, final_state, sizeof final_state);
}

void model_xsha1_full(const void* source, void* state, uint32_t byte_count) {
    log_call(&model_xsha1_full, source, byte_count);
    whole_message_32(&sha1_block, 5, source, state, byte_count, true);
}

void model_xsha256_full(const void* source, void* state, uint32_t byte_count) {
    log_call(&model_xsha256_full, source, byte_count);
    whole_message_32(&sha256_block_words, 8, source, state, byte_count, true);
}

void model_xsha256_full_padding_early(const void* source, void* state, uint32_t byte_count) {
    log_call(&model_xsha256_full_padding_early, source, byte_count);
    whole_message_32(&sha256_block_words, 8, source, state, byte_count, false);
}

void model_xsha1_blocks(const void* source, void* state, uint32_t block_count) {
    log_call(&model_xsha1_blocks, source, block_count);
    blocks_32(&sha1_block, 5, source, state, block_count);
}

void model_xsha256_blocks(const void* source, void* state, uint32_t block_count) {
    log_call(&model_xsha256_blocks, source, block_count);
    blocks_32(&sha256_block_words, 8, source, state, block_count);
}

void model_xsha512_blocks(const void* source, void* state, uint32_t block_count) {
    log_call(&model_xsha512_blocks, source, block_count);
    // SHA-512 chains eight 64-bit words over 128-byte blocks, so state needs 64 bytes and the
    // 32-bit helper does not fit.
    uint64_t h[8];
    std::memcpy(h, state, sizeof h);
    const auto* data = static_cast<const uint8_t*>(source);
    for (uint32_t i = 0; i < block_count; ++i) {
        sha512_block(h, data + 128 * i, 1);
        std::memcpy(state, h, sizeof h);
    }
}

padlock_instructions padlock_model() {
    // Positional, so the order must match the members of padlock_instructions. The early-padding
    // form is not included; a caller that wants it has to set the entry itself.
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

// Brings back the native table, not the one in place before, so an inner scope would also end the
// effect of an outer one.
scoped_padlock_table::~scoped_padlock_table() {
    restore_padlock_instruction_table();
}

} // namespace zel::crypto::test_support
