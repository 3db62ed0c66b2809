// The two match comparisons (eight bytes per step, and sixteen with SSE2): the same lengths at
// every step boundary, the choice from the feature word, and identical streams that inflate
// back where a match meets the end of the window or of the input.
#include "app/zip/deflate/deflate_compare.h"
#include "app/zip/deflate/deflate_compressor.h"
#include "app/zip/tests/deflate_test_support.h"
#include "framework/hashing/crypto_context.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace zel::zip {
namespace {

using deflate::compare_path;
using test_support::deflate_bytes;
using test_support::inflate_raw;
using test_support::random_bytes;
using test_support::repeated;

bool processor_has_sse2() {
    crypto::ensure_context();
    return deflate::compare_path_for(crypto::context().features) == compare_path::sse2;
}

TEST(DeflateCompareTest, BothComparisonsStopAtTheFirstDifferenceOrAtTheLongestMatch) {
    // Mismatch positions on both sides of every step boundary, up to past the longest match.
    const uint32_t mismatches[] = {0, 1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 100, 240, 255, 256, 257, 258, 259, 280};
    const std::string base = random_bytes(300 + 16, 41);
    for (const uint32_t at : mismatches) {
        std::string other = base;
        other[at] = static_cast<char>(other[at] ^ 0x20);
        const auto* a = reinterpret_cast<const uint8_t*>(base.data());
        const auto* b = reinterpret_cast<const uint8_t*>(other.data());
        const uint32_t expected = std::min(at, deflate::max_match);
        EXPECT_EQ(deflate::portable_compare::common_length(a, b), expected) << at;
        if (processor_has_sse2()) {
            EXPECT_EQ(deflate::wide_compare::common_length(a, b), expected) << at;
        }
    }
}

TEST(DeflateCompareTest, TheFeatureWordChoosesSse2OnlyWhenItHasIt) {
    namespace feature = crypto::feature;
    struct choice {
        uint64_t features;
        compare_path path;
    };
    const choice choices[] = {
        {0, compare_path::portable},
        {feature::fpu | feature::mmx | feature::sse, compare_path::portable},
        {~feature::sse2, compare_path::portable},
        {feature::sse2, compare_path::sse2},
        {feature::sse | feature::sse2 | feature::ssse3 | feature::avx2, compare_path::sse2},
    };
    for (const choice& c : choices) {
        EXPECT_EQ(deflate::compare_path_for(c.features), c.path) << std::hex << c.features;
    }
}

struct edge_case {
    std::string label;
    std::string input;
};

std::vector<edge_case> edge_cases() {
    std::vector<edge_case> cases;
    // The last match runs to the last byte of input, and the bytes after it in the window
    // (zeros in a fresh state) continue it: the comparison reads on past the input.
    const std::string head = random_bytes(2000, 42) + std::string(600, '\0');
    for (const size_t tail : {3, 4, 15, 16, 17, 31, 33, 257, 258, 259, 2000, 2001, 2017, 2300}) {
        cases.push_back({"match to the last byte, " + std::to_string(tail), head + head.substr(0, tail)});
    }
    // Longest matches everywhere, so that matches meet the end of the window, the slide and the
    // end of the input at every offset a period of 300 gives.
    const std::string period = random_bytes(300, 43);
    for (const size_t size : {65274, 65274 + 258, 65535, 65536, 65537, 98304, 131072 + 5, 200003}) {
        cases.push_back({"longest matches, " + std::to_string(size), repeated(period, size)});
    }
    // Repeats at the largest distance a match may have, and just beyond it.
    for (const size_t distance : {32505, 32506, 32507}) {
        cases.push_back({"far repeats, " + std::to_string(distance), repeated(random_bytes(distance, 44), 150000)});
    }
    return cases;
}

TEST(DeflateCompareTest, BothComparisonsGiveTheSameStreamAtWindowAndInputEnds) {
    const bool sse2 = processor_has_sse2();
    auto state = std::make_unique<DeflateState>(); // reused: stale bytes after the input
    for (const edge_case& c : edge_cases()) {
        for (int level = 4; level <= 8; ++level) {
            const std::string portable = deflate_bytes(c.input, level, nullptr, nullptr, compare_path::portable);
            EXPECT_TRUE(inflate_raw(portable) == c.input) << c.label << ", level " << level;
            EXPECT_EQ(deflate_bytes(c.input, level, state.get(), nullptr, compare_path::portable), portable)
                << c.label << ", level " << level;
            if (sse2) {
                EXPECT_EQ(deflate_bytes(c.input, level, nullptr, nullptr, compare_path::sse2), portable)
                    << c.label << ", level " << level;
                EXPECT_EQ(deflate_bytes(c.input, level, state.get(), nullptr, compare_path::sse2), portable)
                    << c.label << ", level " << level;
            }
        }
    }
}

} // namespace
} // namespace zel::zip
