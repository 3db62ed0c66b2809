/*
 * Draws 64-bit values from a hash chain: under an exclusive lock, the first draw seeds the state,
 * and each draw replaces it with the SHA-256 of itself and the timestamp counter.
 */
#include "framework/hashing/random/random_generator.h"

#include "framework/hashing/byte_order.h"
#include "framework/hashing/sha256/plain_sha256.h"

#include <cstring>

namespace zel::crypto {

uint64_t hash_chain_generator::draw() {
    AcquireSRWLockExclusive(&lock_);
    if (!seeded_) {
        collect_seed(state_, sources_);
        seeded_ = true;
    }
    uint8_t input[40];
    std::memcpy(input, state_, sizeof state_);
    store_le64(input + 32, sources_.timestamp_counter());
    plain_sha256 hash;
    plain_sha256::init(&hash);
    plain_sha256::update(&hash, input, sizeof input);
    plain_sha256::final(state_, &hash);
    // Must be read before the lock is released, or another draw could replace the state.
    const uint64_t result = load_le64(state_);
    ReleaseSRWLockExclusive(&lock_);
    return result;
}

} // namespace zel::crypto
