// digest_algorithms.cpp: the table of the hashing test tools.
#include "framework/hashing/tests/digest_algorithms.h"

#include "framework/hashing/byte_order.h"
#include "framework/hashing/sha256/sha256_blocks.h"
#include "framework/hashing/tests/crc_routines.h"
#include "framework/hashing/tests/hash_test_support.h"

namespace zel::crypto::tools {

namespace {

using test_support::digest_in_pieces;

// A context record (sha1, md5, plain_sha256) as a row of its own family.
template <class Context>
digest_algorithm context_row(const char* family) {
    // Needs of 0 keep the row in the runnable list for any feature word.
    return {family, "portable", 0, &digest_in_pieces<Context>};
}

digest_algorithm crc_row(const test_support::crc_routine& routine) {
    // The lambda captures a copy of the function pointer, not the routine reference, so the
    // finished row does not depend on the parameter.
    return {routine.family, routine.variant, routine.needs,
            [run = routine.run](std::span<const uint8_t> data, size_t piece) {
                // Holds the raw register from one piece to the next. The inversion comes once,
                // after the last piece; inverting between pieces would break the chain and make
                // the result depend on the piece size.
                uint32_t crc = 0xFFFFFFFF;
                test_support::feed_in_pieces(data, piece,
                                             [&crc, run](const uint8_t* bytes, uint32_t length) {
                                                 crc = run(bytes, length, crc);
                                             });
                std::vector<uint8_t> value(4);
                store_be32(value.data(), ~crc);
                return value;
            }};
}

} // namespace

std::vector<digest_algorithm> digest_algorithms() {
    using test_support::sha256_digest_in_pieces;
    // Rows are appended in a fixed order, block variants first and CRC routines last, and the
    // filter below keeps that order.
    std::vector<digest_algorithm> rows;
    for (const sha256_block_variant& variant : sha256_block_variants()) {
        rows.push_back({"sha256", variant.name, variant.needs,
                        [fn = variant.fn](std::span<const uint8_t> data, size_t piece) {
                            return sha256_digest_in_pieces(data, piece, fn);
                        }});
    }
    // Passes nullptr where the rows above pass their block function, so no variant is forced.
    rows.push_back({"sha256", "engine", 0, [](std::span<const uint8_t> data, size_t piece) {
                        return sha256_digest_in_pieces(data, piece, nullptr);
                    }});
    rows.push_back(context_row<sha1>("sha1"));
    rows.push_back(context_row<md5>("md5"));
    rows.push_back(context_row<plain_sha256>("plain_sha256"));
    for (const test_support::crc_routine& routine : test_support::crc_routines()) {
        rows.push_back(crc_row(routine));
    }
    return rows;
}

std::vector<digest_algorithm> runnable_digest_algorithms(uint64_t features) {
    std::vector<digest_algorithm> rows = digest_algorithms();
    // Keeps a row when it needs no bit that features lacks. With needs 0b110 and features 0b010,
    // needs & ~features is 0b100, so the row goes; with needs 0 the result is 0 and the row stays.
    std::erase_if(rows, [features](const digest_algorithm& row) { return (row.needs & ~features) != 0; });
    return rows;
}

} // namespace zel::crypto::tools
