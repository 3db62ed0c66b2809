// padlock_engine.cpp: block mode and guard-page staging mode of the PadLock hash engine.
#include "framework/hashing/padlock/padlock_engine.h"

#include "framework/hashing/crypto_context.h"

#include <cstring>

#include <windows.h>

namespace zel::crypto {

namespace {

constexpr uint32_t staging_bytes = 16384;

void wipe(void* memory, size_t size) {
    SecureZeroMemory(memory, size);
}

padlock_hash_fn block_form_for(uint32_t state_size) {
    const padlock_instructions& unit = padlock_instruction_table();
    switch (state_size) {
    case 20: return unit.xsha1_blocks;
    case 32: return unit.xsha256_blocks;
    case 64: return unit.xsha512_blocks;
    default: return nullptr;
    }
}

padlock_hash_fn whole_message_form_for(uint32_t state_size) {
    const padlock_instructions& unit = padlock_instruction_table();
    switch (state_size) {
    case 20: return unit.xsha1_full;
    case 32: return unit.xsha256_full;
    default: return nullptr;
    }
}

// Reserves the staging buffer plus one guard page and commits all but the guard page; the
// staging area then ends exactly where the guard page begins.
bool reserve_staging(padlock_engine* engine) {
    const crypto_context& c = context();
    const uint32_t committed = (staging_bytes + c.page_size - 1) / c.page_size * c.page_size;
    const uint32_t reserved = committed + c.page_size;
    void* region = nullptr;
    if (c.page_alloc(&region, reserved, MEM_RESERVE, PAGE_READWRITE) != 0) {
        return false;
    }
    void* commit = region;
    if (c.page_alloc(&commit, committed, MEM_COMMIT, PAGE_READWRITE) != 0) {
        c.page_release(region, reserved, MEM_RELEASE);
        return false;
    }
    const uint32_t misalignment = committed % engine->block_size;
    engine->region = static_cast<uint8_t*>(region);
    engine->region_size = reserved;
    engine->chunk_size = committed - misalignment;
    engine->chunk = engine->region + misalignment;
    return true;
}

// Runs the whole-message form over count bytes at the end of the staging area, one byte
// past it. Only the expected fault on that byte means the staged blocks were hashed without
// padding; a normal return (or any other code) means the unit padded, so the chaining value
// from before the call is put back and the caller hashes these bytes in software.
bool run_staged(padlock_engine* engine, padlock_hash_fn wrapper, const uint8_t* data, uint32_t count) {
    uint8_t* source = engine->chunk + engine->chunk_size - count;
    std::memcpy(source, data, count);
    uint8_t saved[padlock_state_area_size];
    std::memcpy(saved, engine->state_area, engine->state_size);
    padlock_call_record record{wrapper, source, engine->state_area, count + 1};
    const guarded_call call{&padlock_call, &record};
    if (context().run_guarded(&call) == guarded_call_faulted) {
        return true;
    }
    std::memcpy(engine->state_area, saved, engine->state_size);
    return false;
}

uint32_t process_staged(padlock_engine* engine, padlock_hash_fn wrapper, const uint8_t* data, uint32_t remaining) {
    uint32_t processed = 0;
    while (remaining >= engine->chunk_size) {
        if (!run_staged(engine, wrapper, data + processed, engine->chunk_size)) {
            return processed;
        }
        processed += engine->chunk_size;
        remaining -= engine->chunk_size;
    }
    if (remaining >= padlock_min_staged_bytes) {
        const uint32_t tail = remaining - remaining % engine->block_size;
        if (run_staged(engine, wrapper, data + processed, tail)) {
            processed += tail;
        }
    }
    return processed;
}

} // namespace

padlock_engine* padlock_engine_create(uint32_t block_size, uint32_t state_size) {
    const crypto_context& c = context();
    if (c.alloc == nullptr || c.free == nullptr || block_size == 0 || state_size > 64) {
        return nullptr;
    }
    auto* engine = static_cast<padlock_engine*>(c.alloc(sizeof(padlock_engine)));
    if (engine == nullptr) {
        return nullptr;
    }
    std::memset(engine, 0, sizeof *engine);
    const auto storage = reinterpret_cast<uintptr_t>(engine->state_storage);
    engine->state_area = engine->state_storage + ((16 - storage % 16) % 16);
    engine->state_size = state_size;
    engine->block_size = block_size;

    if ((c.features & feature::padlock_hash_blocks) != 0) {
        engine->chunk_size = block_size;
        return engine;
    }
    const bool can_stage = c.page_size > 16 * block_size && c.page_alloc != nullptr && c.page_release != nullptr &&
                           c.run_guarded != nullptr;
    if (!can_stage || !reserve_staging(engine)) {
        c.free(engine);
        return nullptr;
    }
    return engine;
}

uint32_t padlock_engine_process(padlock_engine* engine, void* state, const void* data, uint32_t block_count) {
    if (engine == nullptr) {
        return 0;
    }
    const bool block_mode = engine->chunk == nullptr;
    const padlock_hash_fn wrapper =
        block_mode ? block_form_for(engine->state_size) : whole_message_form_for(engine->state_size);
    if (wrapper == nullptr) {
        return 0;
    }
    // The byte count must fit the 32-bit result; the caller hashes whatever is beyond.
    if (block_count > UINT32_MAX / engine->block_size) {
        block_count = UINT32_MAX / engine->block_size;
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    std::memcpy(engine->state_area, state, engine->state_size);
    uint32_t processed = 0;
    if (block_mode) {
        if (block_count != 0) {
            wrapper(bytes, engine->state_area, block_count);
        }
        processed = block_count * engine->block_size;
    } else {
        processed = process_staged(engine, wrapper, bytes, block_count * engine->block_size);
    }
    std::memcpy(state, engine->state_area, engine->state_size);
    return processed;
}

void padlock_engine_destroy(padlock_engine* engine, uint32_t flags) {
    if (engine == nullptr) {
        return;
    }
    const crypto_context& c = context();
    const bool wipe_memory = (flags & padlock_destroy_wipe) != 0;
    if (engine->region != nullptr) {
        if (wipe_memory) {
            // The committed staging buffer only: the guard page must stay untouched.
            wipe(engine->region, static_cast<size_t>(engine->chunk + engine->chunk_size - engine->region));
        }
        c.page_release(engine->region, engine->region_size, MEM_RELEASE);
    }
    if (wipe_memory) {
        wipe(engine, sizeof *engine);
    }
    c.free(engine);
}

int32_t padlock_call(void* record) {
    const auto* r = static_cast<const padlock_call_record*>(record);
    r->wrapper(r->source, r->state, r->count);
    return 0;
}

} // namespace zel::crypto
