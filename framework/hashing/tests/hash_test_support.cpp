// hash_test_support.cpp: helpers shared by the hashing tests and test tools.
#include "framework/hashing/tests/hash_test_support.h"

#include "framework/hashing/padlock_engine.h"

#include <algorithm>
#include <random>

namespace zel::crypto::test_support {

void sha256_init_forced(sha256_context* ctx, sha256_block_fn forced) {
    sha256_init(ctx);
    if (forced != nullptr) {
        padlock_engine_destroy(ctx->engine, 0);
        ctx->engine = nullptr;
        ctx->block_fn = forced;
    }
}

std::vector<uint8_t> sha256_digest_in_pieces(std::span<const uint8_t> data, size_t piece, sha256_block_fn forced) {
    sha256_context ctx;
    sha256_init_forced(&ctx, forced);
    for (size_t offset = 0; offset < data.size(); offset += piece) {
        const size_t length = std::min(piece, data.size() - offset);
        sha256_update(&ctx, data.data() + offset, static_cast<uint32_t>(length));
    }
    std::vector<uint8_t> digest(32);
    sha256_final(&ctx, digest.data(), 0);
    return digest;
}

std::string to_hex(std::span<const uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const uint8_t byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

std::vector<uint8_t> random_bytes(size_t size, uint32_t seed) {
    std::mt19937 generator(seed);
    std::vector<uint8_t> bytes(size);
    for (uint8_t& byte : bytes) {
        byte = static_cast<uint8_t>(generator());
    }
    return bytes;
}

} // namespace zel::crypto::test_support
