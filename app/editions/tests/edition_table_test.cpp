// Edition table and display names.
#include "app/editions/edition_table.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// One row of the display name test: an id and the full text wanted for it.
struct display_case {
    int32_t edition_id;
    const wchar_t* expected;  // null: empty text
};

// Reads the shared table directly, past the code under test. at throws on a missing id or default
// name, so a gap fails the test instead of adding an empty entry.
std::wstring default_name(int32_t edition_id) {
    return edition_name_table().at(edition_id).at(edition_default_language);
}

TEST(EditionDisplayName, BrandWordAndDefaultName) {
    // The null rows probe ids outside the table: below it (-1, 0), in its gaps (4, 13) and just
    // above it (23). 14 and 18 sit on either side of the Ostrel range.
    const display_case cases[] = {
        {4, nullptr},
        {0, nullptr},
        {-1, nullptr},
        {13, nullptr},
        {23, nullptr},
        {1, L"Velmora Internet Security"},
        {2, L"Velmora Antivirus"},
        {3, L"Velmora Free Antivirus"},
        {12, L"Velmora Total Security"},
        {14, L"Velmora Endpoint Security"},
        {15, L"Ostrel Premium Security"},
        {16, L"Ostrel Free Antivirus"},
        {17, L"Ostrel Endpoint Security"},
        {18, L"Velmora Endpoint Security"},
        {19, L"Velmora Family Security"},
        {20, L"Velmora Small Office Security"},
        {21, L"Velmora Ultimate Security"},
        {22, L"Velmora Antivirus Plus"},
    };
    for (const display_case& c : cases) {
        SCOPED_TRACE(c.edition_id);
        // Null is replaced before the comparison, because a std::wstring must not be compared with
        // a null pointer.
        EXPECT_EQ(edition_display_name(c.edition_id), c.expected != nullptr ? c.expected : L"");
    }
}

TEST(EditionDisplayName, OstrelOnlyForIds15To17) {
    for (const auto& [edition_id, names] : edition_name_table()) {
        SCOPED_TRACE(edition_id);
        // The range is spelled out again here so that a change to the one in edition_table.cpp
        // shows up as a failure.
        const std::wstring brand = edition_id >= 15 && edition_id <= 17 ? L"Ostrel " : L"Velmora ";
        EXPECT_EQ(edition_display_name(edition_id), brand + default_name(edition_id));
    }
}

TEST(EditionNameTable, ThirteenEditionsEachWithADefaultName) {
    const std::set<int32_t> expected_ids{1, 2, 3, 12, 14, 15, 16, 17, 18, 19, 20, 21, 22};
    std::set<int32_t> ids;
    for (const auto& [edition_id, names] : edition_name_table()) {
        ids.insert(edition_id);
        EXPECT_FALSE(names.at(edition_default_language).empty()) << edition_id;
    }
    // Comparing whole sets catches a missing id as well as an added one; a new edition has to be
    // entered here too.
    EXPECT_EQ(ids, expected_ids);
}

TEST(EditionNameTable, FrenchNamesOnlyFor1_12_15AndNeverDisplayed) {
    for (const auto& [edition_id, names] : edition_name_table()) {
        SCOPED_TRACE(edition_id);
        const bool has_french = names.count(edition_french_language) != 0;
        EXPECT_EQ(has_french, edition_id == 1 || edition_id == 12 || edition_id == 15);
        // The exact size also rules out a third language: two names where French exists, otherwise
        // one.
        EXPECT_EQ(names.size(), has_french ? 2u : 1u);
        if (has_french) {
            const std::wstring& french = names.at(edition_french_language);
            EXPECT_NE(french, default_name(edition_id));
            EXPECT_EQ(edition_display_name(edition_id).find(french), std::wstring::npos);
        }
    }
}

// Ids that share a name still differ in brand, so the bare names are compared, not the display
// names.
TEST(EditionNameTable, SharedNames) {
    EXPECT_EQ(default_name(3), default_name(16));
    EXPECT_EQ(default_name(14), default_name(17));
    EXPECT_EQ(default_name(14), default_name(18));
    EXPECT_NE(default_name(3), default_name(14));
}

TEST(EditionDisplayName, EntryWithoutDefaultNameIsEmpty) {
    // A table of its own is needed, since every entry of the shared one has a default name. Id 1
    // has only French and must not fall back to it, id 2 is the normal case, and id 3 has no
    // entry.
    const EditionNameTable only_french{{1, {{edition_french_language, L"S\u00e9curit\u00e9 Internet"}}},
                                       {2, {{edition_default_language, L"Antivirus"}}}};
    EXPECT_EQ(edition_display_name(only_french, 1), L"");
    EXPECT_EQ(edition_display_name(only_french, 2), L"Velmora Antivirus");
    EXPECT_EQ(edition_display_name(only_french, 3), L"");
}

} // namespace
