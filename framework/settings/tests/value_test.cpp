// Settings values: conversions between kinds (C wcstol semantics for text) and the asymmetric
// comparison.
#include "framework/core/exceptions/exceptions.h"
#include "framework/settings/values/value.h"

#include <gsl/narrow>
#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace zel::settings_lite {
namespace {

// The int32 and int64 readings of a text; nullopt with the message when it fails.
struct number_row {
    const wchar_t* text;
    // nullopt in either number column means that the conversion has to throw.
    std::optional<std::int32_t> int32;
    std::optional<std::int64_t> int64;
    // Covers the int32 conversion only and is nullptr where that succeeds; for int64 the table
    // checks just that an error is thrown.
    const char* int32_error;
};

// The reading skips leading white space, takes an optional sign and decimal digits, and ignores
// what follows: `42abc` gives 42, and `0x10` gives 0 because it stops at the x. No digit at all is
// a parse error, as in row 11, where a space follows the sign. Row 8 is one above the int32
// maximum and fits int64 only; row 12 is one above the int64 maximum and fails for both.
const number_row number_rows[] = {
    /* 0 */ {L"42", 42, 42, nullptr},
    /* 1 */ {L" 42", 42, 42, nullptr},
    /* 2 */ {L"42abc", 42, 42, nullptr},
    /* 3 */ {L"-5", -5, -5, nullptr},
    /* 4 */ {L"+7", 7, 7, nullptr},
    /* 5 */ {L"\t\n 9", 9, 9, nullptr},
    /* 6 */ {L"abc", std::nullopt, std::nullopt, "cannot convert value 'abc' to int32: parse error"},
    /* 7 */ {L"", std::nullopt, std::nullopt, "cannot convert value '' to int32: parse error"},
    /* 8 */ {L"2147483648", std::nullopt, 2147483648LL, "cannot convert value '2147483648' to int32: out of range"},
    /* 9 */ {L"-2147483648", -2147483647 - 1, -2147483648LL, nullptr},
    /* 10 */ {L"0x10", 0, 0, nullptr},
    /* 11 */ {L"- 1", std::nullopt, std::nullopt, "cannot convert value '- 1' to int32: parse error"},
    /* 12 */ {L"9223372036854775808", std::nullopt, std::nullopt,
              "cannot convert value '9223372036854775808' to int32: out of range"},
    /* 13 */ {L"007", 7, 7, nullptr},
};

TEST(SettingsValue, TextToNumbersFollowsWcstol) {
    for (std::size_t row = 0; row < std::size(number_rows); ++row) {
        const number_row& expected = number_rows[row];
        const Value value(expected.text);
        if (expected.int32) {
            EXPECT_EQ(value.toInt32(), *expected.int32) << "row " << row;
        } else {
            try {
                value.toInt32();
                ADD_FAILURE() << "row " << row;
            } catch (const exceptions::error& e) {
                EXPECT_STREQ(e.what(), expected.int32_error) << "row " << row;
                // Text that cannot be read carries the code -1; a conversion that a kind does not
                // offer carries 1804, as ConversionsByKind checks.
                EXPECT_EQ(e.code(), -1) << "row " << row;
            }
        }
        if (expected.int64) {
            EXPECT_EQ(value.toInt64(), *expected.int64) << "row " << row;
        } else {
            EXPECT_THROW(value.toInt64(), exceptions::error) << "row " << row;
        }
    }
    try {
        Value(L"x").toInt64();
        FAIL();
    } catch (const exceptions::error& e) {
        EXPECT_STREQ(e.what(), "cannot convert value 'x' to int64: parse error");
    }
}

TEST(SettingsValue, TextToBool) {
    // Unlike the numbers, a bool needs the whole text to match: case is ignored, but nothing is
    // trimmed and no tail is skipped.
    for (const wchar_t* text : {L"1", L"true", L"TRUE", L"True"}) {
        EXPECT_TRUE(Value(text).toBool()) << text;
    }
    for (const wchar_t* text : {L"0", L"false", L"FALSE"}) {
        EXPECT_FALSE(Value(text).toBool()) << text;
    }
    // ` 1` and `01` would both read as the number 1, yet neither is accepted as a bool.
    for (const wchar_t* text : {L"yes", L" 1", L"1 ", L"", L"01"}) {
        EXPECT_THROW(Value(text).toBool(), exceptions::error) << text;
    }
    try {
        Value(L"yes").toBool();
    } catch (const exceptions::error& e) {
        EXPECT_STREQ(e.what(), "cannot convert value 'yes' to bool: parse error");
    }
}

TEST(SettingsValue, ConversionsByKind) {
    EXPECT_EQ(Value(true).toString(), L"1");
    EXPECT_EQ(Value(false).toString(), L"0");
    EXPECT_EQ(Value(true).toInt64(), 1);
    EXPECT_EQ(Value(std::int32_t{-3}).toInt64(), -3);
    EXPECT_EQ(Value(std::int32_t{-3}).toString(), L"-3");
    EXPECT_TRUE(Value(std::int64_t{2}).toBool());
    EXPECT_EQ(Value(std::int64_t{5}).toInt32(), 5);
    // 4294967296 is 2^32, one more than 32 bits can hold. A number that does not fit fails with
    // gsl::narrowing_error, whereas text out of range throws exceptions::error.
    EXPECT_THROW(Value(std::int64_t{4294967296LL}).toInt32(), gsl::narrowing_error);
    // Text becomes a list of one item and is not split at ';'. Splitting is the work of
    // SplitStringList.
    EXPECT_EQ(Value(L"a;b").toStringList(), (StringList{L"a;b"}));
    EXPECT_EQ(Value(StringList{L"x", L""}).toStringList(), (StringList{L"x", L""}));

    // Takes the conversion as a callable, so that one check serves every pair of kinds. It also
    // fails when nothing is thrown, and the label tells which pair it was.
    const auto expect_1804 = [](auto conversion, const char* label) {
        try {
            conversion();
            ADD_FAILURE() << label;
        } catch (const exceptions::error& e) {
            EXPECT_EQ(e.code(), 1804) << label;
        }
    };
    const Value list(StringList{L"a"});
    // A default-constructed value holds no kind, so even toString fails; it is not the same as
    // empty text.
    const Value empty;
    expect_1804([&] { list.toString(); }, "list toString");
    expect_1804([&] { list.toBool(); }, "list toBool");
    expect_1804([&] { list.toInt32(); }, "list toInt32");
    expect_1804([&] { empty.toString(); }, "empty toString");
    expect_1804([&] { empty.toInt64(); }, "empty toInt64");
    expect_1804([&] { empty.toStringList(); }, "empty toStringList");
    expect_1804([&] { Value(true).toStringList(); }, "bool toStringList");
    expect_1804([&] { Value(std::int32_t{1}).toStringList(); }, "int toStringList");
}

TEST(SettingsValue, IsEqualConvertsTheOtherValueToItsOwnKind) {
    struct row {
        Value left;
        Value right;
        bool equal;
    };
    // The right value is converted to the kind of the left, so the order matters. In row 1 the
    // text `05` becomes 5 and matches; in row 2 the number 5 becomes `5`, which differs from `05`.
    // Row 11 holds because true turns into `1`, and row 12 fails for the same reason. A list
    // cannot become text (row 6), but text can become a list of one (row 7). An exceptions::error
    // from the conversion counts as unequal, as in row 13.
    const row rows[] = {
        /* 0 */ {Value(L"5"), Value(std::int32_t{5}), true},
        /* 1 */ {Value(std::int32_t{5}), Value(L"05"), true},
        /* 2 */ {Value(L"05"), Value(std::int32_t{5}), false},
        /* 3 */ {Value(), Value(), true},
        /* 4 */ {Value(), Value(L""), false},
        /* 5 */ {Value(L""), Value(), false},
        /* 6 */ {Value(L"x"), Value(StringList{L"x"}), false},
        /* 7 */ {Value(StringList{L"x"}), Value(L"x"), true},
        /* 8 */ {Value(StringList{L"a", L"b"}), Value(StringList{L"a", L"b"}), true},
        /* 9 */ {Value(StringList{L"a", L"b"}), Value(StringList{L"a", L"B"}), false},
        /* 10 */ {Value(true), Value(L"TRUE"), true},
        /* 11 */ {Value(L"1"), Value(true), true},
        /* 12 */ {Value(L"true"), Value(true), false},
        /* 13 */ {Value(std::int32_t{7}), Value(L"abc"), false},
        /* 14 */ {Value(std::int64_t{7}), Value(std::int32_t{7}), true},
        /* 15 */ {Value(L"Abc"), Value(L"abc"), false},
    };
    for (std::size_t index = 0; index < std::size(rows); ++index) {
        EXPECT_EQ(rows[index].left.isEqual(rows[index].right), rows[index].equal) << "row " << index;
    }
    Value flagged(L"x");
    // The flag takes no part in the comparison.
    flagged.isDefault = true;
    EXPECT_TRUE(flagged.isEqual(Value(L"x")));
    // A narrowing failure is no conversion error: it reaches the caller.
    EXPECT_THROW(Value(std::int32_t{1}).isEqual(Value(std::int64_t{4294967296LL})), gsl::narrowing_error);
}

} // namespace
} // namespace zel::settings_lite
