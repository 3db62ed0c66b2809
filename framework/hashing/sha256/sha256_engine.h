// sha256_engine.h: the SHA-256 engine, a context record hashed in pieces.
//
// The caller owns the context's memory; sha256_init sets every field and picks the fastest
// block function for this processor (and a PadLock engine on VIA processors that have one).
// A context that may hold an engine must get a releasing finish (flags 0 or 8) before its
// memory is freed.
//
//   zel::crypto::sha256_context ctx;
//   zel::crypto::sha256_init(&ctx);
//   zel::crypto::sha256_update(&ctx, data, size);
//   uint8_t digest[32];
//   zel::crypto::sha256_final(&ctx, digest, 0);
//
//   zel::crypto::sha256_hash(data, size, digest);   // one-shot
#pragma once
#include <cstdint>

namespace zel::crypto {

struct padlock_engine;
struct sha256_context;

// Runs the compression over count (at least 1) consecutive 64-byte blocks at data (any
// alignment) and leaves the new chaining value in ctx->state; touches nothing else of ctx.
using sha256_block_fn = void (*)(sha256_context* ctx, const void* data, uint32_t count);

struct sha256_context {
    uint32_t state[8];        // chaining value H0..H7, native byte order
    uint8_t buffer[256];      // the first 64 bytes hold the pending partial block
    uint64_t bit_count;       // message bits fed so far
    uint32_t buffered;        // bytes pending in buffer, 0..63 between calls
    padlock_engine* engine;   // owned; null when hashing in software alone
    sha256_block_fn block_fn; // null after a releasing finish
};

// Flags of sha256_final.
namespace sha256_flags {
inline constexpr uint32_t finish = 1;       // pad even without out; keep the finished context
inline constexpr uint32_t reinitialise = 2; // start a new message, keeping engine and block function
inline constexpr uint32_t wipe = 8;         // releasing finish only: zero engine memory and context
} // namespace sha256_flags

// Resets ctx for a new message and selects its block function from context().features.
// Overwrites ctx->engine without releasing it: give it a fresh or released context.
void sha256_init(sha256_context* ctx);

// Feeds length bytes; whole blocks go to the block function straight from data.
void sha256_update(sha256_context* ctx, const void* data, uint32_t length);

// Appends the padding and processes the last block or blocks; the digest is then in state.
void sha256_pad(sha256_context* ctx);

// Finishes according to flags (sha256_flags); out is null or has room for 32 bytes, which
// receive the big-endian digest. Flags 0 is the releasing finish; a null ctx does nothing.
void sha256_final(sha256_context* ctx, uint8_t* out, uint32_t flags);

// The digest of length bytes into the 32 bytes at out; a null out writes nothing.
void sha256_hash(const void* data, uint32_t length, uint8_t* out);

// Processes the full 64-byte buffer and empties it.
void sha256_transform_buffer(sha256_context* ctx);

} // namespace zel::crypto
