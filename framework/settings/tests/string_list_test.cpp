// String lists: the escaped text form, both ways.
#include "framework/settings/values/string_list.h"

#include <gtest/gtest.h>

namespace zel::settings {
namespace {

using list = std::vector<std::wstring>;

// An unescaped ';' closes an item and the end of non-empty text closes one more, so row 3 turns a
// lone ';' into two empty items while row 0 gives none.
TEST(StringList, SplitsTheTable) {
    struct row {
        const wchar_t* text;
        list items;
    };
    const row rows[] = {
        /* 0 */ {L"", {}},
        /* 1 */ {L"a;b", {L"a", L"b"}},
        /* 2 */ {L"a;", {L"a", L""}},
        /* 3 */ {L";", {L"", L""}},
        /* 4 */ {L"a\\;b\\\\c", {L"a;b\\c"}},
        /* 5 */ {L"a\\;b;c", {L"a;b", L"c"}},
        /* 6 */ {L";;x", {L"", L"", L"x"}},
        /* 7 */ {L"\\\\", {L"\\"}},
    };
    for (std::size_t index = 0; index < std::size(rows); ++index) {
        EXPECT_EQ(SplitStringList(rows[index].text), rows[index].items) << "row " << index;
    }
}

TEST(StringList, JoinsAndSplitsBack) {
    EXPECT_EQ(JoinStringList({}), L"");
    EXPECT_EQ(JoinStringList({L""}), L"");
    // The round trip is not exact here: a list of one empty string joins to empty text, which
    // splits to no items.
    EXPECT_EQ(SplitStringList(JoinStringList({L""})), list{});
    EXPECT_EQ(JoinStringList({L"a;b\\c"}), L"a\\;b\\\\c");
    EXPECT_EQ(JoinStringList({L"a;b", L"c"}), L"a\\;b;c");
    // An empty item survives when it has neighbours: these items join to `x\;;\\;;y` and split
    // back to four.
    const list items{L"x;", L"\\", L"", L"y"};
    EXPECT_EQ(SplitStringList(JoinStringList(items)), items);
}

TEST(StringList, BadEscapesThrow) {
    // The text ends right after a backslash, with the escape still open.
    EXPECT_THROW(SplitStringList(L"abc\\"), UnexpectedEndOfInput);
    try {
        SplitStringList(L"a\\nb");
        FAIL();
    } catch (const UnexpectedEscapeCharacter& e) {
        EXPECT_EQ(e.character(), L'n');
        EXPECT_STREQ(e.what(), "unexpected escape character");
    }
}

} // namespace
} // namespace zel::settings
