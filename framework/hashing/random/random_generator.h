// random_generator.h: a hash chain over a 32-byte state, seeded once from system sources.
//
// The first draw seeds the state (collect_seed); every draw replaces it by SHA-256 of the state
// and the time-stamp counter and returns its first 8 bytes. Draws are serialised by a slim
// reader/writer lock, which needs no destruction, so the generator stays usable during exit.
// random64 (random.h) draws from the process-wide one; tests build their own with fake sources.
//
//   zel::crypto::hash_chain_generator generator{zel::crypto::system_seed_sources()};
//   uint64_t value = generator.draw();
#pragma once
#include "framework/hashing/random/random_sources.h"

#include <cstdint>

namespace zel::crypto {

class hash_chain_generator {
public:
    explicit hash_chain_generator(const seed_sources& sources) : sources_(sources) {}
    hash_chain_generator(const hash_chain_generator&) = delete;
    hash_chain_generator& operator=(const hash_chain_generator&) = delete;

    uint64_t draw();

private:
    const seed_sources sources_;
    SRWLOCK lock_ = SRWLOCK_INIT;
    bool seeded_ = false;
    uint8_t state_[32] = {};
};

} // namespace zel::crypto
