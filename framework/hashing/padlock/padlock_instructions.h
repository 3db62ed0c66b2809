// padlock_instructions.h: thin wrappers of the VIA PadLock instructions and the table that
// routes every PadLock call.
//
// Each wrapper is one instruction with its register set-up; none checks anything. Callers
// reach them through padlock_instruction_table() so that tests can put a software model of
// the units in their place on processors that have none.
//
//   const zel::crypto::padlock_instructions& unit = zel::crypto::padlock_instruction_table();
//   unit.xsha256_blocks(data, aligned_state, block_count);
#pragma once
#include <cstdint>

namespace zel::crypto {

// The hash forms: source, chaining value (16-byte aligned, native-order words; the unit may
// use up to 128 bytes there), count in bytes (whole-message form) or blocks (block form).
using padlock_hash_fn = void (*)(const void* source, void* state, uint32_t count);
// AES with a 16-byte aligned key schedule and control block (first word: the control word).
using padlock_xcrypt_ecb_fn = void (*)(const void* key_schedule, const void* control, const void* source,
                                       void* destination, uint32_t block_count);
using padlock_xcrypt_cbc_fn = void (*)(const void* key_schedule, const void* control, const void* source,
                                       void* destination, uint32_t block_count, void* iv);
// Stores up to 8 random bytes; returns the number stored.
using padlock_xstore_fn = uint32_t (*)(void* buffer);

// Whole-message SHA-1 over byte_count bytes, starting from the chaining value at state and
// padding by itself (nothing hashed before: the length in the padding is byte_count).
void padlock_xsha1_full(const void* source, void* state, uint32_t byte_count);
// The same for SHA-256.
void padlock_xsha256_full(const void* source, void* state, uint32_t byte_count);
// Block forms: block_count whole blocks (64 bytes; 128 for SHA-512), no padding.
void padlock_xsha1_blocks(const void* source, void* state, uint32_t block_count);
void padlock_xsha256_blocks(const void* source, void* state, uint32_t block_count);
void padlock_xsha512_blocks(const void* source, void* state, uint32_t block_count);
// AES in ECB and CBC mode; EFLAGS is rewritten first so that the unit reloads the key.
void padlock_xcrypt_ecb(const void* key_schedule, const void* control, const void* source, void* destination,
                        uint32_t block_count);
void padlock_xcrypt_cbc(const void* key_schedule, const void* control, const void* source, void* destination,
                        uint32_t block_count, void* iv);
// One random store with quality factor 1; the low five bits of the status (bytes stored).
uint32_t padlock_xstore(void* buffer);

struct padlock_instructions {
    padlock_hash_fn xsha1_full;
    padlock_hash_fn xsha256_full;
    padlock_hash_fn xsha1_blocks;
    padlock_hash_fn xsha256_blocks;
    padlock_hash_fn xsha512_blocks;
    padlock_xcrypt_ecb_fn xcrypt_ecb;
    padlock_xcrypt_cbc_fn xcrypt_cbc;
    padlock_xstore_fn xstore;
};

// The table in use: the wrappers above unless a test replaced it.
const padlock_instructions& padlock_instruction_table();

// Tests only: route PadLock calls through another table, and back to the wrappers. Not
// thread-safe; swap only while no hashing runs.
void replace_padlock_instruction_table(const padlock_instructions& table);
void restore_padlock_instruction_table();

} // namespace zel::crypto
