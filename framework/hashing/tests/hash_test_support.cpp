// hash_test_support.cpp: helpers shared by the hashing tests and test tools.
#include "framework/hashing/tests/hash_test_support.h"

#include "framework/hashing/padlock/padlock_engine.h"

#include <random>

namespace zel::crypto::test_support {

void sha256_init_forced(sha256_context* ctx, sha256_block_fn forced) {
    sha256_init(ctx);
    if (forced != nullptr) {
        // The engine that sha256_init stored is destroyed before its pointer is cleared, or it
        // would leak; destroy accepts a null engine. The null pointer then keeps the context from
        // handing blocks to an engine instead of forced.
        padlock_engine_destroy(ctx->engine, 0);
        ctx->engine = nullptr;
        ctx->block_fn = forced;
    }
}

std::vector<uint8_t> sha256_digest_in_pieces(std::span<const uint8_t> data, size_t piece, sha256_block_fn forced) {
    sha256_context ctx;
    sha256_init_forced(&ctx, forced);
    feed_in_pieces(data, piece, [&ctx](const uint8_t* bytes, uint32_t length) { sha256_update(&ctx, bytes, length); });
    std::vector<uint8_t> digest(32);
    sha256_final(&ctx, digest.data(), 0);
    return digest;
}

void finish_digest(sha1* ctx, uint8_t* out) {
    sha1::final(out, ctx);
}

void finish_digest(md5* ctx, uint8_t* out) {
    md5::final(ctx, out);
}

void finish_digest(plain_sha256* ctx, uint8_t* out) {
    plain_sha256::final(out, ctx);
}

std::string to_hex(std::span<const uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const uint8_t byte : bytes) {
        // High half first: 0xA5 gives "a5".
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

std::vector<uint8_t> random_bytes(size_t size, uint32_t seed) {
    std::mt19937 generator(seed);
    std::vector<uint8_t> bytes(size);
    for (uint8_t& byte : bytes) {
        // Keeps the low 8 bits of each output. The C++ standard fixes the mt19937 sequence, so a
        // seed gives the same bytes with every library.
        byte = static_cast<uint8_t>(generator());
    }
    return bytes;
}

std::vector<uint8_t> patterned_bytes(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        // The cast wraps at 256: byte 36 is 255 and byte 37 is 262 - 256 = 6. As 7 is odd, the
        // pattern repeats after 256 bytes and not sooner.
        bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    return bytes;
}

} // namespace zel::crypto::test_support
