// digest_algorithms.cpp: the table of the hashing test tools.
#include "framework/hashing/tests/digest_algorithms.h"

#include "framework/hashing/sha256_blocks.h"
#include "framework/hashing/tests/hash_test_support.h"

namespace zel::crypto::tools {

std::vector<digest_algorithm> digest_algorithms() {
    using test_support::sha256_digest_in_pieces;
    std::vector<digest_algorithm> rows;
    for (const sha256_block_variant& variant : sha256_block_variants()) {
        rows.push_back({"sha256", variant.name, variant.needs,
                        [fn = variant.fn](std::span<const uint8_t> data, size_t piece) {
                            return sha256_digest_in_pieces(data, piece, fn);
                        }});
    }
    rows.push_back({"sha256", "engine", 0, [](std::span<const uint8_t> data, size_t piece) {
                        return sha256_digest_in_pieces(data, piece, nullptr);
                    }});
    return rows;
}

std::vector<digest_algorithm> runnable_digest_algorithms(uint64_t features) {
    std::vector<digest_algorithm> rows = digest_algorithms();
    std::erase_if(rows, [features](const digest_algorithm& row) { return (row.needs & ~features) != 0; });
    return rows;
}

} // namespace zel::crypto::tools
