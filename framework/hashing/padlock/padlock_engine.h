// padlock_engine.h: hashing whole blocks on the VIA PadLock hash unit.
//
// A SHA-256 context on a processor whose PadLock hash unit passed its self-test owns one
// engine; the engine hashes whole blocks in hardware and leaves the rest to software.
//
// Two kinds of unit. With block mode (feature bit 60) the engine runs the block form straight
// on the caller's data. The older unit only hashes whole messages and pads by itself; the
// engine then stages blocks at the end of a buffer that ends at an uncommitted guard page and
// asks for one byte more than it staged: the unit hashes the staged blocks, writing the
// chaining value back as it goes, and faults on the extra byte before it can pad. The crypto
// context's guarded call absorbs that fault.
//
//   padlock_engine* e = padlock_engine_create(64, 32);       // null: hash in software
//   uint32_t done = padlock_engine_process(e, state, data, blocks);
//   padlock_engine_destroy(e, 0);
#pragma once
#include "framework/hashing/padlock/padlock_instructions.h"

#include <cstdint>

namespace zel::crypto {

// The unit may use up to 128 bytes at its state pointer, more than the 64-byte chaining value.
inline constexpr uint32_t padlock_state_area_size = 128;
// Staging mode leaves fewer remaining bytes than this to software: a fault costs more.
inline constexpr uint32_t padlock_min_staged_bytes = 1024;
// Flag of padlock_engine_destroy: zero the engine's memory before releasing it.
inline constexpr uint32_t padlock_destroy_wipe = 8;

struct padlock_engine {
    uint8_t* state_area;  // 16-byte aligned, inside state_storage
    uint8_t* chunk;       // staging area inside region, ending at the guard page; null in block mode
    uint8_t* region;      // reserved staging buffer plus guard page; null in block mode
    uint32_t chunk_size;  // bytes staged per call; the block size in block mode
    uint32_t region_size; // staging buffer plus guard page
    uint32_t block_size;  // 64 (SHA-1, SHA-256) or 128 (SHA-512)
    uint32_t state_size;  // 20 (SHA-1), 32 (SHA-256) or 64 (SHA-512)
    uint8_t state_storage[padlock_state_area_size + 15];
};

// Null when the unit is absent or the engine's memory cannot be had.
padlock_engine* padlock_engine_create(uint32_t block_size, uint32_t state_size);

// Hashes up to block_count whole blocks from data into the chaining value at state (updated in
// place for what was processed); returns the number of bytes processed, 0 for a null engine.
uint32_t padlock_engine_process(padlock_engine* engine, void* state, const void* data, uint32_t block_count);

// Releases the engine; flag 8 wipes its memory first. A null engine is ignored.
void padlock_engine_destroy(padlock_engine* engine, uint32_t flags);

// What padlock_call runs under the context's guard: one hash form and its arguments.
struct padlock_call_record {
    padlock_hash_fn wrapper;
    const void* source;
    void* state;
    uint32_t count;
};

// Calls record->wrapper(source, state, count); returns 0 (a fault never returns here).
int32_t padlock_call(void* record);

} // namespace zel::crypto
