// hash_test_support.h: small helpers shared by the hashing tests and test tools.
//
//   std::vector<uint8_t> data = random_bytes(1000, 7);
//   std::string hex = to_hex(sha256_digest_in_pieces(data, 100, &sha256_block_ssse3));
//   std::string sha1_hex = to_hex(digest_in_pieces<sha1>(patterned_bytes(300), 64));
#pragma once
#include "framework/hashing/digests/md5.h"
#include "framework/hashing/sha256/plain_sha256.h"
#include "framework/hashing/digests/sha1.h"
#include "framework/hashing/sha256/sha256_engine.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zel::crypto::test_support {

// sha256_init, then, when forced is not null, the forced block function in place of the
// selected one and no PadLock engine, so every block goes through that variant.
void sha256_init_forced(sha256_context* ctx, sha256_block_fn forced);

// The SHA-256 digest of data fed in updates of piece bytes (the last one shorter).
std::vector<uint8_t> sha256_digest_in_pieces(std::span<const uint8_t> data, size_t piece, sha256_block_fn forced);

// Calls update(bytes, length) for consecutive pieces of piece bytes (the last one shorter).
template <class Update>
void feed_in_pieces(std::span<const uint8_t> data, size_t piece, Update&& update) {
    for (size_t offset = 0; offset < data.size(); offset += piece) {
        update(data.data() + offset, static_cast<uint32_t>(std::min(piece, data.size() - offset)));
    }
}

// The final of each context record, under one name (their argument orders differ).
void finish_digest(sha1* ctx, uint8_t* out);
void finish_digest(md5* ctx, uint8_t* out);
void finish_digest(plain_sha256* ctx, uint8_t* out);

// The digest of data fed in updates of piece bytes to one of the caller-owned context records
// (sha1, md5, plain_sha256) through its init, update and final.
template <class Context>
std::vector<uint8_t> digest_in_pieces(std::span<const uint8_t> data, size_t piece) {
    Context ctx;
    Context::init(&ctx);
    feed_in_pieces(data, piece, [&ctx](const uint8_t* bytes, uint32_t length) { Context::update(&ctx, bytes, length); });
    std::vector<uint8_t> digest(Context::digest_size);
    finish_digest(&ctx, digest.data());
    return digest;
}

std::string to_hex(std::span<const uint8_t> bytes);

// The hex text of chaining words, each written big- or little-endian.
template <class Word>
std::string words_hex(const Word* words, size_t count, bool big_endian) {
    std::vector<uint8_t> bytes;
    for (size_t w = 0; w < count; ++w) {
        for (size_t i = 0; i < sizeof(Word); ++i) {
            const size_t shift = 8 * (big_endian ? sizeof(Word) - 1 - i : i);
            bytes.push_back(static_cast<uint8_t>(words[w] >> shift));
        }
    }
    return to_hex(bytes);
}

// Deterministic pseudo-random bytes for a seed.
std::vector<uint8_t> random_bytes(size_t size, uint32_t seed);

// Byte i is (7i + 3) mod 256: the test data whose digests the tests take from python hashlib.
std::vector<uint8_t> patterned_bytes(size_t size);

} // namespace zel::crypto::test_support
