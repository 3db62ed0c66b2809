// The scan primitives: line-break search, XOR fill and the byte-pattern searches, with their
// inputs placed against no-access pages so that any read or write outside the input faults.
#include "framework/hashing/search/find_line_break.h"
#include "framework/hashing/search/search_short.h"
#include "framework/hashing/search/search_skip.h"
#include "framework/hashing/tests/fenced_page.h"
#include "framework/hashing/search/xor_fill.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

namespace zel::crypto {
namespace {

using test_support::completes_without_fault;
using test_support::fenced_page;

constexpr ptrdiff_t absent = -1;

std::vector<uint8_t> bytes_of(std::string_view text) {
    return {text.begin(), text.end()};
}

// Offset of a search result in text, or absent for null.
ptrdiff_t offset_of(const void* hit, const uint8_t* text) {
    return hit == nullptr ? absent : static_cast<const uint8_t*>(hit) - text;
}

// The caller's side of the skip-table search: how far the window may move for each byte under
// its last position, 0 for the pattern's last byte, both cases of letters when folding case.
std::array<uint8_t, 256> skip_table(std::string_view pattern, bool fold_case) {
    std::array<uint8_t, 256> table;
    const auto set = [&](char c, size_t shift) {
        const uint8_t value = static_cast<uint8_t>(std::min<size_t>(shift, 255));
        table[static_cast<uint8_t>(c)] = value;
        if (fold_case) {
            table[static_cast<uint8_t>(std::tolower(static_cast<uint8_t>(c)))] = value;
        }
    };
    table.fill(static_cast<uint8_t>(std::min<size_t>(pattern.size(), 255)));
    for (size_t i = 0; i + 1 < pattern.size(); ++i) {
        set(pattern[i], pattern.size() - 1 - i);
    }
    set(pattern.back(), 0);
    return table;
}

// Every search routine that accepts the pattern's length, as (name, search) pairs.
struct search_routine {
    const char* name;
    bool fold_case;
    size_t min_pattern, max_pattern;
    const void* (*search)(const uint8_t* text, size_t length, std::string_view pattern);
};

const search_routine search_routines[] = {
    {"search_short", false, 1, 4,
     [](const uint8_t* t, size_t n, std::string_view p) {
         return search_short(t, static_cast<uint32_t>(n), p.data(), static_cast<uint32_t>(p.size()));
     }},
    {"search_short_nocase", true, 1, 4,
     [](const uint8_t* t, size_t n, std::string_view p) {
         return search_short_nocase(t, static_cast<uint32_t>(n), p.data(), static_cast<uint32_t>(p.size()));
     }},
    {"search_skip", false, 2, 255,
     [](const uint8_t* t, size_t n, std::string_view p) {
         const auto table = skip_table(p, false);
         return search_skip(t, static_cast<uint32_t>(n), p.data(), static_cast<uint32_t>(p.size()), table.data());
     }},
    {"search_skip_nocase", true, 2, 255,
     [](const uint8_t* t, size_t n, std::string_view p) {
         const auto table = skip_table(p, true);
         return search_skip_nocase(t, static_cast<uint32_t>(n), p.data(), static_cast<uint32_t>(p.size()),
                                   table.data());
     }},
};

TEST(find_line_break, cases) {
    const struct {
        std::string_view text;
        ptrdiff_t expected;
    } cases[] = {
        {"", absent},
        {"no line break here", absent},
        {"a\r\nb", 1}, // CR right before LF: the CR
        {"a\n\rb", 1},
        {"\n", 0},
        {"abc\rdef\n", 3},
        {"0123456789abcdef0123456789abcdef0123456\n", 39},
        {std::string_view("abc\0\r", 5), 4}, // zero bytes are ordinary bytes
    };
    fenced_page page;
    for (const auto& c : cases) {
        const uint8_t* text = page.place_at_end(bytes_of(c.text));
        const void* hit = nullptr;
        ASSERT_TRUE(completes_without_fault([&] { hit = find_line_break(text, static_cast<uint32_t>(c.text.size())); }));
        EXPECT_EQ(offset_of(hit, text), c.expected) << c.text;
    }
}

TEST(find_line_break, reads_only_the_given_bytes) {
    fenced_page page;
    for (size_t length = 0; length <= 40; ++length) {
        for (size_t at = 0; at <= length; ++at) { // at == length: no break inside the text
            std::string text(length, 'x');
            if (at < length) {
                text[at] = at % 2 == 0 ? '\n' : '\r';
            }
            const ptrdiff_t expected = at < length ? static_cast<ptrdiff_t>(at) : absent;
            for (const uint8_t* placed : {page.place_at_end(bytes_of(text)), page.place_at_start(bytes_of(text))}) {
                const void* hit = nullptr;
                ASSERT_TRUE(completes_without_fault([&] { hit = find_line_break(placed, static_cast<uint32_t>(length)); }))
                    << "length " << length;
                EXPECT_EQ(offset_of(hit, placed), expected) << "length " << length << ", break at " << at;
            }
        }
        // A line break just past the text does not count.
        const std::string longer = std::string(length, 'x') + "\n";
        const uint8_t* placed = page.place_at_end(bytes_of(longer));
        EXPECT_EQ(find_line_break(placed, static_cast<uint32_t>(length)), nullptr) << "length " << length;
    }
}

TEST(xor_fill, every_byte_of_the_range_and_nothing_else) {
    fenced_page page;
    for (size_t length = 0; length <= 40; ++length) {
        std::vector<uint8_t> original(length);
        for (size_t i = 0; i < length; ++i) {
            original[i] = static_cast<uint8_t>(i * 37 + 11);
        }
        for (uint8_t* placed : {page.place_at_end(original), page.place_at_start(original)}) {
            ASSERT_TRUE(completes_without_fault([&] { xor_fill(placed, static_cast<uint32_t>(length), 0x5C); }))
                << "length " << length;
            for (size_t i = 0; i < length; ++i) {
                ASSERT_EQ(placed[i], original[i] ^ 0x5C) << "length " << length << ", byte " << i;
            }
        }
    }
    // Inside a larger buffer: the neighbours stay as they were.
    std::vector<uint8_t> buffer(64, 0xAA);
    xor_fill(buffer.data() + 3, 50, 0xFF);
    EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0x55), 50);
    EXPECT_EQ(buffer[2], 0xAA);
    EXPECT_EQ(buffer[53], 0xAA);
}

TEST(byte_searches, cases) {
    const struct {
        std::string_view text;
        std::string_view pattern; // upper case for the case-insensitive rows
        bool fold_case;
        ptrdiff_t expected;
    } cases[] = {
        {"abcabc", "bc", false, 1},              // twice: the first
        {"abcdef", "xy", false, absent},         // absent
        {"abcdef", "ef", false, 4},              // at the very end
        {"abcdef", "ab", false, 0},              // at the very start
        {"ab", "abc", false, absent},            // text shorter than the pattern
        {"abcde", "def", false, absent},         // only a prefix at the end
        {"aaaab", "aab", false, 2},              // overlapping partial matches
        {"ababab", "bab", false, 1},             // last byte also earlier in the pattern
        {"xxabababc", "ababc", false, 4},
        {"0123456789abcdefghij", "fghi", false, 15},
        {"Hello World", "WORLD", true, 6},
        {"hello world", "WORLD", true, 6},
        {"HELLO", "HELLO", true, 0},
        {"x-y_z", "-Y_", true, 1},
        {"abc", "ABD", true, absent},
        {"x`y@", "X@", true, absent},            // only letters fold: '`' is not '@'
        {"Hello", "HELLO", false, absent},       // exact search does not fold
    };
    fenced_page page;
    for (const auto& c : cases) {
        const uint8_t* text = page.place_at_end(bytes_of(c.text));
        for (const search_routine& r : search_routines) {
            if (r.fold_case != c.fold_case || c.pattern.size() < r.min_pattern || c.pattern.size() > r.max_pattern) {
                continue;
            }
            const void* hit = nullptr;
            ASSERT_TRUE(completes_without_fault([&] { hit = r.search(text, c.text.size(), c.pattern); })) << r.name;
            EXPECT_EQ(offset_of(hit, text), c.expected) << r.name << ": \"" << c.pattern << "\" in \"" << c.text << '"';
        }
    }
}

// Texts of 0 to 40 bytes with the pattern (or, near the end, only its first bytes) at every
// position, against either fence. Placed at the start of the page the text is 16-byte
// aligned, so 4-byte patterns at offsets 13 to 15 straddle a 16-byte boundary.
TEST(byte_searches, only_occurrences_wholly_inside_the_text) {
    fenced_page page;
    const std::string_view upper = "ABCD";
    for (const search_routine& r : search_routines) {
        for (size_t pattern_length = std::max<size_t>(r.min_pattern, 1); pattern_length <= 4; ++pattern_length) {
            const std::string_view pattern = upper.substr(0, pattern_length);
            for (size_t length = 0; length <= 40; ++length) {
                for (size_t at = 0; at <= length; ++at) {
                    std::string text(length, '.');
                    for (size_t i = 0; i < pattern_length && at + i < length; ++i) {
                        text[at + i] = r.fold_case ? static_cast<char>(std::tolower(pattern[i])) : pattern[i];
                    }
                    const ptrdiff_t expected = at + pattern_length <= length ? static_cast<ptrdiff_t>(at) : absent;
                    for (const uint8_t* placed :
                         {page.place_at_end(bytes_of(text)), page.place_at_start(bytes_of(text))}) {
                        const void* hit = nullptr;
                        ASSERT_TRUE(completes_without_fault([&] { hit = r.search(placed, length, pattern); }))
                            << r.name << ", length " << length << ", pattern at " << at;
                        ASSERT_EQ(offset_of(hit, placed), expected)
                            << r.name << ": " << pattern_length << "-byte pattern at " << at << " of " << length;
                    }
                }
            }
        }
    }
}

} // namespace
} // namespace zel::crypto
