// digest_algorithms.h: the digests that the hashing test tools compute, as one table.
//
// One row per algorithm variant: its family ("sha256", "sha1", "md5", "plain_sha256", "crc32",
// "crc32c"), its variant within the family (the SHA-256 rows are named after their block
// function, plus "engine" for the real selection), the feature bits it needs, and a function
// that hashes a buffer fed in pieces of a given size. CRC rows start from 0xFFFFFFFF, invert the
// result and give its four bytes big-endian, so their hex text is the usual check value.
// hashtool prints every row this processor can run, hash_benchmark times them; new algorithms
// are new rows.
//
//   for (const digest_algorithm& row : runnable_digest_algorithms(zel::crypto::context().features))
//       print(row.label(), row.digest(data, 16384));
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace zel::crypto::tools {

struct digest_algorithm {
    const char* family;  // "sha256", "sha1", "md5", "plain_sha256", "crc32", "crc32c"
    const char* variant; // "x86", "ssse3", ..., "engine"; "slice8", "clmul", ...; "portable"
    uint64_t needs;      // feature bits (crypto_context.h) the row needs to run
    std::function<std::vector<uint8_t>(std::span<const uint8_t> data, size_t piece)> digest;

    // "<family>-<variant>", unique across the table.
    std::string label() const { return std::string(family) + '-' + variant; }
};

// Every row, in table order.
std::vector<digest_algorithm> digest_algorithms();

// The rows whose needs are all present in features.
std::vector<digest_algorithm> runnable_digest_algorithms(uint64_t features);

} // namespace zel::crypto::tools
