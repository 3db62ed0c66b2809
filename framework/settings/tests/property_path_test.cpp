// Property paths: parsing, canonical text, legacy schemes and locations, matching.
#include "framework/settings/paths/property_error.h"
#include "framework/settings/paths/property_path.h"

#include <gtest/gtest.h>

#include <string>

namespace zel::settings {
namespace {

// Splits property path texts into scheme, location, object and property, prints them back in
// canonical form and matches them against patterns. One table drives the parsing test, where each
// row is parsed, compared part by part and printed twice. The later tests build paths from
// separate parts, rewrite a legacy location and compare paths through two kinds of pattern.
// Rejected input is checked by the code and the exact text of property_error.
struct parse_row {
    const wchar_t* text;
    const wchar_t* scheme;
    const wchar_t* location;
    const wchar_t* object;
    const wchar_t* property;
    std::int32_t type;
    bool legacy;
    const wchar_t* printed;  // null: printing throws 4317
};

// The scheme ends at "://", the location at the next slash, and the property starts after the last
// slash, so row 1 yields object "a/b" and property "Key". A single part after the location is an
// object, not a property (row 2). A trailing slash leaves the property empty and moves everything
// before it into the object (row 15). Without "://", row 13 still yields a scheme, while row 14
// yields only empty parts.
const parse_row parse_rows[] = {
    /* 0 */ {L"avcfg://settings/Common/Key", L"avcfg", L"settings", L"Common", L"Key", 1, false,
             L"avcfg://settings/Common/Key"},
    /* 1 */ {L"avcfg://settings/a/b/Key", L"avcfg", L"settings", L"a/b", L"Key", 1, false,
             L"avcfg://settings/a/b/Key"},
    /* 2 */ {L"avcfg://settings/Common", L"avcfg", L"settings", L"Common", L"", 1, false,
             L"avcfg://settings/Common/"},
    /* 3 */ {L"avcfg://settings/Common/", L"avcfg", L"settings", L"Common", L"", 1, false,
             L"avcfg://settings/Common/"},
    /* 4 */ {L"avcfg://settings", L"avcfg", L"settings", L"", L"", 1, false, L"avcfg://settings/"},
    /* 5 */ {L"avcfg://settings/", L"avcfg", L"settings", L"", L"", 1, false, L"avcfg://settings/"},
    /* 6 */ {L"avcfg://", L"avcfg", L"", L"", L"", 1, false, L"avcfg://"},
    /* 7 */ {L"velmoradef://config/Common/X", L"velmoradef", L"config", L"Common", L"X", 2, true,
             L"avdef://config/Common/X"},
    /* 8 */ {L"velmoracfg://settings/Common/Key", L"velmoracfg", L"settings", L"Common", L"Key", 1, true,
             L"avcfg://settings/Common/Key"},
    /* 9 */ {L"registry://LocalMachine/Software/Key/Value", L"registry", L"LocalMachine", L"Software/Key", L"Value",
             3, false, L"registry://LocalMachine/Software/Key/Value"},
    /* 10 */ {L"mem://m/o/p", L"mem", L"m", L"o", L"p", 5, false, L"mem://m/o/p"},
    /* 11 */ {L"rescfg://r/o/p", L"rescfg", L"r", L"o", L"p", 6, false, L"rescfg://r/o/p"},
    /* 12 */ {L"AvCfg://settings/x/y", L"AvCfg", L"settings", L"x", L"y", 0, false, nullptr},
    /* 13 */ {L"avcfg", L"", L"", L"", L"", 1, false, L"avcfg://"},
    /* 14 */ {L"settings/Common", L"", L"", L"", L"", 0, false, nullptr},
    /* 15 */ {L"avcfg://settings/Common/Key/", L"avcfg", L"settings", L"Common/Key", L"", 1, false,
              L"avcfg://settings/Common/Key/"},
    /* 16 */ {L"://x/y/z", L"", L"x", L"y", L"z", 0, false, nullptr},
};

TEST(PropertyPath, ParsesAndPrintsTheTable) {
    for (std::size_t row = 0; row < std::size(parse_rows); ++row) {
        const parse_row& expected = parse_rows[row];
        PropertyPath path(expected.text);
        EXPECT_EQ(path.scheme, expected.scheme) << "row " << row;
        EXPECT_EQ(path.location, expected.location) << "row " << row;
        EXPECT_EQ(path.object, expected.object) << "row " << row;
        EXPECT_EQ(path.property, expected.property) << "row " << row;
        // The marker is 1 for every parsed row, even those with an unknown scheme; a
        // default-constructed path has 0.
        EXPECT_EQ(path.marker, 1) << "row " << row;
        // Scheme names are case-sensitive: "AvCfg" in row 12 gives store type 0 although "avcfg"
        // gives 1.
        EXPECT_EQ(path.StoreType(), expected.type) << "row " << row;
        EXPECT_EQ(path.Legacy(), expected.legacy) << "row " << row;
        if (expected.printed != nullptr) {
            EXPECT_EQ(path.GetFullText(), expected.printed) << "row " << row;
            // Printing again must give the same text as the first call.
            EXPECT_EQ(path.GetFullText(), expected.printed) << "row " << row << " (cached)";
        } else {
            // Rows 12, 14 and 16 have store type 0. Parsing accepts them, and the error comes only
            // when the text is asked for.
            try {
                path.GetFullText();
                // ADD_FAILURE lets the remaining rows run, where FAIL would leave the test.
                ADD_FAILURE() << "row " << row << " printed";
            } catch (const exceptions::property_error& e) {
                EXPECT_EQ(e.code(), 4317) << "row " << row;
                EXPECT_STREQ(e.what(), "Path is not valid") << "row " << row;
            }
        }
    }
}

TEST(PropertyPath, EmptyTextThrows) {
    try {
        // The braces matter: with std::wstring() this line would declare a function instead of a
        // path.
        PropertyPath path(std::wstring{});
        FAIL() << "parsed";
    } catch (const exceptions::property_error& e) {
        EXPECT_EQ(e.code(), -1);
        EXPECT_STREQ(e.what(), "attempted to parse an empty path");
    }
}

TEST(PropertyPath, PartsAndStoreTypes) {
    // Built from parts, store type 2 prints as the scheme "avdef".
    EXPECT_EQ(PropertyPath(2, L"config", L"common", L"NtpHostNames").GetFullText(),
              L"avdef://config/common/NtpHostNames");
    // Unlike parsing, building from a store type throws at once. 4 is unknown too, although 3 and
    // 5 on either side of it are in use.
    for (const std::int32_t type : {0, 4, 7, -1}) {
        try {
            PropertyPath(type, L"x", L"y", L"z");
            ADD_FAILURE() << "type " << type;
        } catch (const exceptions::property_error& e) {
            EXPECT_EQ(e.code(), 13) << "type " << type;
            EXPECT_STREQ(e.what(), "Store type is unknown");
        }
    }
    // A property without an object, and an object without a location, are not printable.
    PropertyPath no_object(1, L"settings", L"", L"Key");
    EXPECT_THROW(no_object.GetFullText(), exceptions::property_error);
    PropertyPath no_location(1, L"", L"Common", L"");
    EXPECT_THROW(no_location.GetFullText(), exceptions::property_error);

    const PropertyPath empty;
    EXPECT_EQ(empty.marker, 0);
    EXPECT_EQ(empty.StoreType(), 0);
}

// The location "velmora5" is replaced by "settings" while the path is built, which also marks it
// as legacy. The rule needs the scheme "avcfg" and this exact spelling.
TEST(PropertyPath, LegacyLocationRuleAppliesOnlyToTheExactIniLocation) {
    VelmoraPropertyPath legacy(L"avcfg://velmora5/Common/X");
    EXPECT_EQ(legacy.location, L"settings");
    EXPECT_TRUE(legacy.Legacy());
    EXPECT_EQ(legacy.GetFullText(), L"avcfg://settings/Common/X");

    VelmoraPropertyPath other_case(L"avcfg://Velmora5/Common/X");
    EXPECT_EQ(other_case.location, L"Velmora5");
    EXPECT_FALSE(other_case.Legacy());

    // The same location under "avdef" stays as written.
    VelmoraPropertyPath definition(L"avdef://velmora5/Common/X");
    EXPECT_EQ(definition.location, L"velmora5");

    // With only an object and a property given, the path gets the scheme "avdef" and the location
    // "config".
    EXPECT_EQ(VelmoraPropertyPath(L"common", L"NtpHostNames").GetFullText(), L"avdef://config/common/NtpHostNames");
}

TEST(PropertyPath, MatchingIgnoresCaseAndEmptyPatternParts) {
    const PropertyPath path(L"avcfg://settings/Common/Key");
    // An empty pattern part accepts any text, so a pattern with no parts at all matches this path.
    EXPECT_TRUE(path.matches(settings_lite::PropertyPath()));
    EXPECT_TRUE(path.matches(settings_lite::PropertyPath(L"", L"SETTINGS", L"", L"")));
    EXPECT_FALSE(path.matches(settings_lite::PropertyPath(L"avdef", L"", L"", L"")));

    // Here the pattern is the object being called and the path is the argument, the other way
    // round from matches() above.
    EXPECT_TRUE(WildcardPath(PropertyPath()).Matches(path));
    // This pattern parses to object "common" with an empty property, so the key "Key" is not
    // compared.
    EXPECT_TRUE(WildcardPath(PropertyPath(L"avcfg://SETTINGS/common")).Matches(path));
    // Every part but the scheme is equal, so the refusal comes from store type 2 against 1.
    EXPECT_FALSE(WildcardPath(PropertyPath(L"avdef://settings/Common/Key")).Matches(path));
    // The scheme text is not compared, only the store type.
    EXPECT_TRUE(WildcardPath(PropertyPath(L"velmoracfg://settings/Common/Key")).Matches(path));
    EXPECT_FALSE(WildcardPath(PropertyPath(L"avcfg://settings/Common/Other")).Matches(path));
}

} // namespace
} // namespace zel::settings
