// padlock_model.h: a software model of the PadLock units behind the instruction table.
//
// The hash forms work block by block from the native-order chaining value in memory and write
// it back after every block, as the unit does; the compression and the padding are the
// library's own (sha1_block, sha256_block_x86, sha512_block, the SHA-1 and SHA-256 contexts),
// which are tested against published vectors on their own. The whole-message forms read the
// partial last block (so byte count - 1) before they pad: a staged call one byte past the
// staging buffer really touches the guard page and raises a real access violation. Every hash
// call is logged. The AES forms follow the control word (rounds, decrypt bit) with a software key
// schedule; xstore writes 8 bytes.
//
//   zel::crypto::test_support::scoped_padlock_table model(zel::crypto::test_support::padlock_model());
//   ... code that reaches padlock_instruction_table() now runs the model ...
#pragma once
#include "framework/hashing/padlock/padlock_instructions.h"

#include <cstddef>
#include <cstdint>

namespace zel::crypto::test_support {

// The SHA-256 compression over count blocks into native-order chaining words (the library's
// x86 block function, run through a context of its own).
void sha256_block_words(uint32_t state[8], const void* blocks, uint32_t count);

// Hashes the rest of a SHA-1 (words 5) or SHA-256 (words 8) message in software: state holds
// the chaining value after the first `hashed` bytes (a multiple of 64), rest the remaining
// bytes; state receives the final chaining value, whose big-endian bytes are the digest.
void finish_message(uint32_t* state, unsigned words, uint64_t hashed, const uint8_t* rest, size_t rest_size);

// The model's table (every entry a model function).
padlock_instructions padlock_model();

void model_xsha1_full(const void* source, void* state, uint32_t byte_count);
void model_xsha256_full(const void* source, void* state, uint32_t byte_count);
void model_xsha1_blocks(const void* source, void* state, uint32_t block_count);
void model_xsha256_blocks(const void* source, void* state, uint32_t block_count);
void model_xsha512_blocks(const void* source, void* state, uint32_t block_count);

// A unit that finishes the message instead of faulting on the staged extra byte: hashes the
// whole blocks, then pads with the partial block taken as zero bytes without reading it.
void model_xsha256_full_padding_early(const void* source, void* state, uint32_t byte_count);

// One logged hash call.
struct model_hash_call {
    padlock_hash_fn form;
    const void* source;
    uint32_t count;
};

// The hash calls since the last reset (the first 16 are kept; count goes on).
struct model_hash_log {
    model_hash_call calls[16];
    uint32_t count;
};

const model_hash_log& model_log();
void reset_model_log();

// Puts a table in place for the scope and restores the native wrappers at its end; the model
// log starts empty.
class scoped_padlock_table {
public:
    explicit scoped_padlock_table(const padlock_instructions& table);
    ~scoped_padlock_table();
    scoped_padlock_table(const scoped_padlock_table&) = delete;
    scoped_padlock_table& operator=(const scoped_padlock_table&) = delete;
};

} // namespace zel::crypto::test_support
