// hash_test_support.h: small helpers shared by the hashing tests and test tools.
//
//   std::vector<uint8_t> data = random_bytes(1000, 7);
//   std::string hex = to_hex(sha256_digest_in_pieces(data, 100, &sha256_block_ssse3));
#pragma once
#include "framework/hashing/sha256_engine.h"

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

std::string to_hex(std::span<const uint8_t> bytes);

// Deterministic pseudo-random bytes for a seed.
std::vector<uint8_t> random_bytes(size_t size, uint32_t seed);

} // namespace zel::crypto::test_support
