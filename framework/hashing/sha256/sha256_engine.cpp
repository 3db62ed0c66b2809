// sha256_engine.cpp: the SHA-256 context operations.
#include "framework/hashing/sha256/sha256_engine.h"

#include "framework/hashing/byte_order.h"
#include "framework/hashing/crypto_context.h"
#include "framework/hashing/padlock/padlock_engine.h"
#include "framework/hashing/sha256/sha256_blocks.h"
#include "framework/hashing/sha256/sha256_constants.h"

#include <algorithm>
#include <cstring>

#include <windows.h>

namespace zel::crypto {

namespace {

constexpr uint32_t block_size = 64;
// The last 8 bytes of the final block carry the message length in bits, so 56 bytes are left for
// the message tail, the 0x80 marker and the zeros.
constexpr uint32_t length_offset = block_size - 8;

// Leaves engine and block_fn alone, which is what lets the reinitialise flag start a new message
// without choosing or creating them again.
void start_message(sha256_context* ctx) {
    std::memcpy(ctx->state, sha256_initial_state, sizeof ctx->state);
    std::memset(ctx->buffer, 0, sizeof ctx->buffer);
    ctx->bit_count = 0;
    ctx->buffered = 0;
}

void store_digest(const sha256_context* ctx, uint8_t* out) {
    for (int i = 0; i < 8; ++i) {
        store_be32(out + 4 * i, ctx->state[i]);
    }
}

} // namespace

void sha256_init(sha256_context* ctx) {
    start_message(ctx);
    ctx->engine = nullptr;
    ctx->block_fn = nullptr;
    const uint64_t features = context().features;
    if ((features & (feature::padlock_hash | feature::padlock_hash_blocks)) != 0) {
        ctx->engine = padlock_engine_create(block_size, sizeof ctx->state);
    }
    // Chosen independently of the engine: it hashes what the engine leaves over.
    ctx->block_fn = select_sha256_block(features);
}

void sha256_update(sha256_context* ctx, const void* data, uint32_t length) {
    // Widened before the multiplication: in 32 bits a length of 0x20000000 times 8 would wrap to
    // 0.
    ctx->bit_count += uint64_t{length} * 8;
    const auto* bytes = static_cast<const uint8_t*>(data);
    uint32_t remaining = length;
    while (remaining != 0) {
        // Blocks are read straight from the input only while nothing is pending, as older bytes
        // must be hashed first. With 10 bytes pending and 200 arriving, 54 complete the buffer,
        // 128 go through as two blocks and 18 stay pending.
        if (ctx->buffered == 0 && remaining >= block_size) {
            const uint32_t blocks = remaining / block_size;
            if (ctx->engine != nullptr) {
                // The engine may take only part; the next pass offers the rest again.
                if (const uint32_t done = padlock_engine_process(ctx->engine, ctx->state, bytes, blocks); done != 0) {
                    bytes += done;
                    remaining -= done;
                    continue;
                }
            }
            ctx->block_fn(ctx, bytes, blocks);
            bytes += blocks * block_size;
            remaining -= blocks * block_size;
        } else {
            const uint32_t take = std::min(block_size - ctx->buffered, remaining);
            std::memcpy(ctx->buffer + ctx->buffered, bytes, take);
            ctx->buffered += take;
            bytes += take;
            remaining -= take;
            // A full buffer is processed at once, so buffered is below 64 on return and sha256_pad
            // has room for its marker byte.
            if (ctx->buffered == block_size) {
                sha256_transform_buffer(ctx);
            }
        }
    }
}

void sha256_transform_buffer(sha256_context* ctx) {
    // Cleared first so that both exits leave the buffer empty; the bytes themselves stay in place
    // for the compression.
    ctx->buffered = 0;
    if (ctx->engine != nullptr && padlock_engine_process(ctx->engine, ctx->state, ctx->buffer, 1) != 0) {
        return;
    }
    ctx->block_fn(ctx, ctx->buffer, 1);
}

void sha256_pad(sha256_context* ctx) {
    uint32_t used = ctx->buffered;
    ctx->buffer[used++] = 0x80;
    // With 55 bytes pending, used is 56 and the length still fits this block. With 56 pending,
    // used is 57, so this block is zero-filled and processed, and the length goes into a second
    // one.
    if (used > length_offset) {
        std::memset(ctx->buffer + used, 0, block_size - used);
        sha256_transform_buffer(ctx);
        used = 0;
    }
    std::memset(ctx->buffer + used, 0, length_offset - used);
    store_be32(ctx->buffer + length_offset, static_cast<uint32_t>(ctx->bit_count >> 32));
    store_be32(ctx->buffer + length_offset + 4, static_cast<uint32_t>(ctx->bit_count));
    sha256_transform_buffer(ctx);
}

void sha256_final(sha256_context* ctx, uint8_t* out, uint32_t flags) {
    if (ctx == nullptr) {
        return;
    }
    // With neither out nor finish the pending message is dropped without padding.
    if (out != nullptr || (flags & sha256_flags::finish) != 0) {
        sha256_pad(ctx);
        if (out != nullptr) {
            store_digest(ctx, out);
        }
    }
    // Both flags return before the release below, so the engine stays owned by the context and
    // wipe has no effect alongside them.
    if ((flags & (sha256_flags::finish | sha256_flags::reinitialise)) != 0) {
        if ((flags & sha256_flags::reinitialise) != 0) {
            start_message(ctx);
        }
        return;
    }
    // Must precede the wipe, which would erase the only pointer to the engine.
    if (ctx->engine != nullptr) {
        padlock_engine_destroy(ctx->engine, flags);
        ctx->engine = nullptr;
    }
    ctx->block_fn = nullptr;
    if ((flags & sha256_flags::wipe) != 0) {
        SecureZeroMemory(ctx, sizeof *ctx);
    }
}

void sha256_hash(const void* data, uint32_t length, uint8_t* out) {
    if (out == nullptr) {
        return;
    }
    sha256_context ctx;
    sha256_init(&ctx);
    sha256_update(&ctx, data, length);
    sha256_pad(&ctx);
    store_digest(&ctx, out);
    padlock_engine_destroy(ctx.engine, 0);
}

} // namespace zel::crypto
