// Case-insensitive comparison, search, the fold that hashes agree with, and the ordering of name
// maps.
#include "framework/core/exceptions/exceptions.h"
#include "framework/core/ini/ini_section.h"
#include "framework/core/text/nocase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

using zel::nocase::compare;

struct compare_case {
    const wchar_t* left;
    const wchar_t* right;
    int max_count;
    int expected;
};

TEST(nocase, compare_table) {
    const compare_case cases[] = {
        {L"abc", L"ABD", -1, -1},       // 0
        {L"abc", L"ABC", -1, 0},        // 1
        {L"ab", L"ABC", -1, -1},        // 2
        {L"ab", L"ABC", 2, 0},          // 3 prefix test
        {L"ABC", L"ab", 2, 0},          // 4
        {L"ABC", L"ab", 3, 1},          // 5 shorter text below the maximum count orders first
        {L"", L"", -1, 0},              // 6
        {L"", L"a", -1, -1},            // 7
        {L"b", L"A", -1, 1},            // 8
        {L"abc", L"abd", 0, 0},         // 9 nothing compared
        {L"log-level", L"loglevel", -1, -1},  // 10 '-' counts (0x2D < 'L')
        {L"\u00df", L"ss", -1, 1},      // 11 sharp s is its own letter
        {L"\u00e9", L"\u00c9", -1, 0},  // 12 non-ASCII case folding
    };
    for (size_t row = 0; row < std::size(cases); ++row) {
        const compare_case& c = cases[row];
        EXPECT_EQ(compare(c.left, c.right, -1, -1, c.max_count), c.expected) << "row " << row;
        EXPECT_EQ(compare(c.right, c.left, -1, -1, c.max_count), -c.expected) << "row " << row << " swapped";
    }
}

TEST(nocase, compare_with_explicit_lengths_ignores_text_after_them) {
    EXPECT_EQ(compare(L"abcX", L"ABCY", 3, 3), 0);
    const std::wstring with_nul(L"a\0b", 3);
    EXPECT_EQ(compare(with_nul, std::wstring(L"A\0B", 3)), 0);
    EXPECT_EQ(compare(with_nul, L"a"), 1);
}

TEST(nocase, null_text_is_a_fatal_invalid_argument) {
    for (const bool left : {true, false}) {
        try {
            compare(left ? nullptr : L"a", left ? L"a" : nullptr);
            FAIL() << "no exception";
        } catch (const zel::exceptions::fatal& failure) {
            EXPECT_EQ(failure.code(), 87);
            EXPECT_STREQ(failure.what(), left ? "nocase::compare left nullparam" : "nocase::compare right nullparam");
        }
    }
}

// A locale other than the classic one lowers through its ctype facet.
class shifting_ctype : public std::ctype<wchar_t> {
protected:
    // Lowers like ASCII, and also makes '1' and '2' one letter.
    wchar_t do_tolower(wchar_t c) const override {
        if (c == L'2') {
            return L'1';
        }
        return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c + 32) : c;
    }
    const wchar_t* do_tolower(wchar_t* low, const wchar_t* high) const override {
        for (; low < high; ++low) {
            *low = do_tolower(*low);
        }
        return high;
    }
};

TEST(nocase, other_locales_lower_with_their_facet) {
    const std::locale locale(std::locale::classic(), new shifting_ctype);
    EXPECT_EQ(compare(L"A1", L"a2", -1, -1, -1, locale), 0);
    EXPECT_EQ(compare(L"A1", L"a3", -1, -1, -1, locale), -1);
    EXPECT_NE(compare(L"A1", L"a2"), 0);
    EXPECT_EQ(zel::nocase::find(L"xxA2", L"a1", locale), 2u);
}

struct find_case {
    const wchar_t* text;
    const wchar_t* word;
    size_t expected;
};

TEST(nocase, find_table) {
    const find_case cases[] = {
        {L"Hello World", L"WORLD", 6},                 // 0 match at the last possible position
        {L"Hello", L"", 0},                            // 1 empty word
        {L"", L"", 0},                                 // 2
        {L"ab", L"abc", std::wstring::npos},           // 3 word longer than the text
        {L"", L"a", std::wstring::npos},               // 4
        {L"aXaXb", L"xB", 3},                          // 5 first candidate rejected
        {L"abc", L"d", std::wstring::npos},            // 6
        {L"\u00c9t\u00e9", L"\u00e9T\u00c9", 0},       // 7
    };
    for (size_t row = 0; row < std::size(cases); ++row) {
        EXPECT_EQ(zel::nocase::find(cases[row].text, cases[row].word), cases[row].expected) << "row " << row;
    }
}

// Realistic names in many insertion orders: every inserted name must be found again, and names
// differing only in case must be one entry. (Linguistic comparison fails this: it ignores '-'.)
TEST(nocase, name_map_finds_every_key_in_any_insertion_order) {
    struct name {
        const wchar_t* text;
        int group;  // names of one group differ only in letter case
    };
    const std::vector<name> names = {
        {L"log-level", 0}, {L"LOG-LEVEL", 0}, {L"Log-Level", 0}, {L"loglevel", 1}, {L"LogLevel", 1},
        {L"-log", 2},      {L"-LOG", 2},      {L"lo-g", 3},      {L"log_level", 4}, {L"Log_Level", 4},
        {L"l-og", 5},      {L"\u00df", 6},    {L"ss", 7},        {L"SS", 7},        {L"Ss", 7},
        {L"log.level", 8}, {L"lo'g", 9},      {L"log", 10},      {L"LOG", 10},      {L"logl", 11},
        {L"co-op", 12},    {L"coop", 13},     {L"Stra\u00dfe", 14}, {L"strasse", 15}, {L"STRASSE", 15},
        {L"\u00e9", 16},   {L"\u00c9", 16},   {L"e", 17},        {L"", 18},         {L"_log", 19},
        {L"log-", 20},     {L"log--level", 21}, {L"loglevel2", 22}, {L"log-level-2", 23}, {L"Z", 24},
        {L"[log]", 25},    {L"a b", 26},      {L"ab", 27},       {L"A-B", 28},      {L"a-b", 28},
    };
    const int groups = 29;

    // The comparator itself is a strict weak ordering on these names.
    const zel::nocase::less less;
    for (const name& a : names) {
        EXPECT_FALSE(less(a.text, a.text));
        for (const name& b : names) {
            const bool equivalent = !less(a.text, b.text) && !less(b.text, a.text);
            EXPECT_EQ(equivalent, a.group == b.group) << "names " << testing::PrintToString(std::wstring(a.text))
                                                      << " and " << testing::PrintToString(std::wstring(b.text));
            for (const name& c : names) {
                if (less(a.text, b.text) && less(b.text, c.text)) {
                    EXPECT_TRUE(less(a.text, c.text));
                }
            }
        }
    }

    std::mt19937 random(20240611);
    std::vector<name> order = names;
    int failures = 0;
    for (int round = 0; round < 2000; ++round) {
        std::shuffle(order.begin(), order.end(), random);
        zel::ini::section::values_map map;  // the map of every INI section (and of its children)
        for (const name& entry : order) {
            map.try_emplace(entry.text, std::to_wstring(entry.group));
        }
        failures += map.size() != static_cast<size_t>(groups);
        for (const name& entry : names) {
            const auto found = map.find(std::wstring_view(entry.text));
            failures += found == map.end() || found->second != std::to_wstring(entry.group);
        }
    }
    EXPECT_EQ(failures, 0);
}

// Hash tables of names hash the fold and match with compare: equal names must have equal folds.
TEST(nocase, fold_agrees_with_compare_on_non_ascii_pairs) {
    struct pair_case {
        const wchar_t* left;
        const wchar_t* right;
        bool equal;
    };
    const pair_case cases[] = {
        {L"\u00c4rger", L"\u00e4rger", true},                  // 0 Latin-1
        {L"\u0416", L"\u0436", true},                          // 1 Cyrillic
        {L"\u03a9mega", L"\u03c9MEGA", true},                  // 2 Greek
        {L"\u0170", L"\u0171", true},                          // 3 Latin Extended-A
        {L"\u0531", L"\u0561", true},                          // 4 Armenian
        {L"\uff21", L"\uff41", true},                          // 5 full-width A and a
        {L"Stra\u00dfe", L"STRASSE", false},                    // 6 no expansion
        {L"\u00e9", L"e", false},                               // 7 accents count
        {L"\u0416\u0436", L"\u0436\u0416", true},             // 8
    };
    for (std::size_t row = 0; row < std::size(cases); ++row) {
        const pair_case& c = cases[row];
        EXPECT_EQ(compare(c.left, c.right) == 0, c.equal) << "row " << row;
        EXPECT_EQ(zel::nocase::fold(c.left) == zel::nocase::fold(c.right), c.equal) << "row " << row;
    }
    EXPECT_EQ(zel::nocase::fold(L""), L"");
    EXPECT_EQ(zel::nocase::fold(L"mixed Case 1"), L"MIXED CASE 1");
}

// Every UTF-16 unit against every other, through its fold: a unit compares equal to its fold,
// and units with different folds never compare equal (sorted by compare, equal units stand
// together, so neighbours suffice).
TEST(nocase, fold_agrees_with_compare_on_every_unit) {
    std::vector<std::wstring> folds;
    for (unsigned unit = 1; unit <= 0xFFFF; ++unit) {
        const std::wstring text(1, static_cast<wchar_t>(unit));
        const std::wstring folded = zel::nocase::fold(text);
        ASSERT_EQ(folded.size(), 1u) << unit;
        EXPECT_EQ(compare(text, folded), 0) << "unit " << unit;
        folds.push_back(folded);
    }
    std::sort(folds.begin(), folds.end());
    folds.erase(std::unique(folds.begin(), folds.end()), folds.end());
    std::sort(folds.begin(), folds.end(), zel::nocase::less());
    for (std::size_t i = 1; i < folds.size(); ++i) {
        EXPECT_NE(compare(folds[i - 1], folds[i]), 0)
            << "units " << static_cast<unsigned>(folds[i - 1][0]) << " and " << static_cast<unsigned>(folds[i][0]);
    }
}

TEST(nocase, name_map_keeps_the_first_letter_case) {
    zel::nocase::name_map<std::wstring> map;
    map[L"Key"] = L"1";
    map[L"KEY"] = L"2";
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map.begin()->first, L"Key");
    EXPECT_EQ(map.begin()->second, L"2");
}

} // namespace
