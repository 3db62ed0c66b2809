// Built-in defaults: the table, duplicates across the legacy location and letter case, typed
// lookups and their once-only report, typed setters, and the key hash.
#include "framework/settings/defaults/property_defaults.h"

#include "framework/core/text/nocase.h"
#include "framework/settings/paths/property_error.h"
#include "framework/settings/paths/text_hash.h"
#include "framework/tasks/tests/log_capture.h"

#include <gtest/gtest.h>

namespace zel::settings {
namespace {

// Key transform that changes nothing, so duplicates found with it come from the path type and the
// case folding, not from the transform.
settings_lite::PropertyPath same(const settings_lite::PropertyPath& path) {
    return path;
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa".
std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

TEST(TextHash, Fnv1aOverUtf16AndFoldedText) {
    // Pins the exact result, so a change to the hash or to how the UTF-16 units are fed into it
    // shows up here.
    EXPECT_EQ(Fnv1a32(L"avcfg://settings/Common/Key"), 0xb273f11du);
    // The right side is hashed unfolded, so this also fixes the direction of the folding: towards
    // upper case.
    EXPECT_EQ(Fnv1a32(nocase::fold(L"avcfg://settings/Common/Key")), Fnv1a32(L"AVCFG://SETTINGS/COMMON/KEY"));
    EXPECT_EQ(Fnv1a32(nocase::fold(L"AVCFG://SETTINGS/COMMON/KEY")), Fnv1a32(L"AVCFG://SETTINGS/COMMON/KEY"));
    // With no input the FNV-1a loop never runs and the offset basis comes back unchanged.
    EXPECT_EQ(Fnv1a32(L""), 2166136261u);
}

TEST(PropertyDefaults, BuiltInTableLoadsWithoutDuplicates) {
    PropertyDefaults defaults(same);
    ASSERT_NO_THROW(AddBuiltInDefaults(defaults, nullptr));
    // Adding or dropping a built-in row means changing this number too.
    EXPECT_EQ(BuiltInDefaultRows().size(), 170u);

    struct row {
        const wchar_t* path;
        const wchar_t* text;
    };
    // Besides plain lookups, row 1 goes through the legacy location, row 7 uses other letter case,
    // and row 4 has an empty default.
    const row rows[] = {
        /* 0 */ {L"avcfg://settings/Common/VPSUpdate", L"Auto"},
        /* 1 */ {L"avcfg://velmora5/Common/LogMaxSize", L"4096"},
        /* 2 */ {L"avdef://config/Pam/SynchronizeVaultPeriodInMinFeature", L"20"},
        /* 3 */ {L"avcfg://settings/Scrubwick/ScanFrequency", L"-1"},
        /* 4 */ {L"avcfg://settings/Common/AccountUID", L""},
        /* 5 */ {L"avdef://config/ConnectivityChecker/MaxCacheDate", L"60"},
        /* 6 */ {L"avdef://config/common/TnIncludeFraction", L"1"},
        /* 7 */ {L"AVCFG://Settings/zendle/runningmode", L"Normal"},
    };
    for (std::size_t index = 0; index < std::size(rows); ++index) {
        VelmoraPropertyPath path(rows[index].path);
        std::wstring text = L"<none>";
        EXPECT_TRUE(defaults.GetDefaultString(path, text)) << "row " << index;
        EXPECT_EQ(text, rows[index].text) << "row " << index;
    }
    // The same default as row 1, reached through the current location instead of the legacy one,
    // and converted from the text "4096" to a number.
    VelmoraPropertyPath log_size(L"avcfg://settings/Common/LogMaxSize");
    std::int32_t size = 0;
    EXPECT_TRUE(defaults.GetDefaultInt32(log_size, size));
    EXPECT_EQ(size, 4096);

    // The plug-in's rows join the table; one that repeats a built-in row stops the filling.
    PropertyDefaults extended(same);
    AddBuiltInDefaults(extended, [] {
        return std::make_shared<DefaultRows>(DefaultRows{{L"avcfg://settings/Plugin/Extra", L"9"}});
    });
    EXPECT_TRUE(extended.FindDefault(VelmoraPropertyPath(L"avcfg://settings/Plugin/Extra")));
    PropertyDefaults clashing(same);
    EXPECT_THROW(AddBuiltInDefaults(clashing,
                                    [] {
                                        // Differs from the built-in debug logging row in both
                                        // location and letter case, and still counts as the same
                                        // name.
                                        return std::make_shared<DefaultRows>(
                                            DefaultRows{{L"avcfg://velmora5/common/debuglogging", L"1"}});
                                    }),
                 exceptions::property_error);
}

TEST(PropertyDefaults, DuplicatesAcrossLegacyLocationAndCase) {
    // The three spellings are the identical name, the legacy location and other letter case; each
    // must meet the entry added first.
    const wchar_t* duplicates[] = {L"avcfg://settings/Common/DebugLogging", L"avcfg://velmora5/Common/DebugLogging",
                                   L"AVCFG://SETTINGS/COMMON/DEBUGLOGGING"};
    for (const wchar_t* second : duplicates) {
        // A new table for each spelling, so that each second add meets just the one entry made
        // here.
        PropertyDefaults defaults(same);
        defaults.AddDefault(VelmoraPropertyPath(L"avcfg://settings/Common/DebugLogging"), settings_lite::Value(L"0"));
        try {
            defaults.AddDefault(VelmoraPropertyPath(second), settings_lite::Value(L"1"));
            // ADD_FAILURE does not leave the test, so the remaining spellings are still tried.
            ADD_FAILURE() << "added twice";
        } catch (const exceptions::property_error& e) {
            EXPECT_EQ(e.code(), -1);
            EXPECT_STREQ(e.what(), "attempted to add a default twice");
        }
    }
    // Letters beyond ASCII too: names that compare equal hash alike, so the duplicate is found.
    const struct {
        const wchar_t* first;
        const wchar_t* second;
    } non_ascii[] = {
        {L"avcfg://settings/\u00c4rger/X", L"avcfg://settings/\u00e4rger/X"},
        {L"avcfg://settings/Common/\u0416", L"avcfg://settings/Common/\u0436"},
        {L"avcfg://settings/\u03a3/\u00d6l", L"avcfg://settings/\u03c3/\u00f6L"},
    };
    for (std::size_t row = 0; row < std::size(non_ascii); ++row) {
        PropertyDefaults defaults(same);
        defaults.AddDefault(VelmoraPropertyPath(non_ascii[row].first), settings_lite::Value(L"0"));
        EXPECT_THROW(defaults.AddDefault(VelmoraPropertyPath(non_ascii[row].second), settings_lite::Value(L"1")),
                     exceptions::property_error)
            << "row " << row;
        // The refused add leaves the first entry in place, and the second spelling finds it.
        EXPECT_TRUE(defaults.FindDefault(VelmoraPropertyPath(non_ascii[row].second), false)) << "row " << row;
    }
    // The key transform decides which names meet: here a scheme alias.
    PropertyDefaults aliased([](const settings_lite::PropertyPath& path) {
        settings_lite::PropertyPath resolved = path;
        if (resolved.scheme == L"velmoracfg") {
            resolved.scheme = L"avcfg";
        }
        return resolved;
    });
    aliased.AddDefault(settings_lite::PropertyPath(L"avcfg://settings/Common/X"), settings_lite::Value(L"0"));
    EXPECT_THROW(aliased.AddDefault(settings_lite::PropertyPath(L"velmoracfg://settings/Common/X"),
                                    settings_lite::Value(L"1")),
                 exceptions::property_error);
}

TEST(PropertyDefaults, TypedSettersAndLookups) {
    PropertyDefaults defaults(same);
    const VelmoraPropertyPath path(L"avcfg://settings/S/K");
    // The first setter on a free name returns 0. The number is stored as text, so the kind below
    // is string and the value reads "-5".
    EXPECT_EQ(defaults.SetDefaultInt64(path, -5), 0u);
    EXPECT_EQ(defaults.FindDefault(path)->toString(), L"-5");
    EXPECT_EQ(defaults.FindDefault(path)->kind(), settings_lite::value_kind::string);
    // 183 reports that a default was already there, but the value is replaced all the same, as the
    // text after the next call shows. This differs from AddDefault, which throws and keeps the old
    // value.
    EXPECT_EQ(defaults.SetDefaultInt32(path, 7), 183u);
    // The list is joined with semicolons, and a semicolon inside an item gets a backslash: "a;b"
    // and "c" become a\;b;c, so the items can be told apart again.
    EXPECT_EQ(defaults.SetDefaultStringList(path, {L"a;b", L"c"}), 183u);
    EXPECT_EQ(defaults.FindDefault(path)->toString(), L"a\\;b;c");

    // A default that does not convert counts as none and leaves the output alone.
    VelmoraPropertyPath lookup(L"avcfg://settings/S/K");
    // The stored list text is no number, so the lookup returns false and the 11 must survive.
    std::int32_t number = 11;
    EXPECT_FALSE(defaults.GetDefaultInt32(lookup, number));
    EXPECT_EQ(number, 11);
    defaults.EraseDefault(path);
    EXPECT_FALSE(defaults.FindDefault(path));
}

TEST(PropertyDefaults, MissingDefaultIsReportedOnce) {
    PropertyDefaults defaults(same);
    // Created before the lookups, so that both of them are captured.
    test_support::log_capture log;
    VelmoraPropertyPath path(L"avcfg://settings/Nothing/Here");
    std::int32_t number = 3;
    EXPECT_FALSE(defaults.GetDefaultInt32(path, number));
    // The second lookup fails in the same way but must not log again, which the count of 1 below
    // checks.
    EXPECT_FALSE(defaults.GetDefaultInt32(path, number));
    EXPECT_EQ(number, 3);
    // The message must name the path without a trailing slash; this spelling is checked apart
    // because the one below would not match it.
    EXPECT_EQ(occurrences(log.text(), "Property 'avcfg://settings/Nothing/Here/' has no entry in defaults map."), 0u);
    EXPECT_EQ(occurrences(log.text(), "Property 'avcfg://settings/Nothing/Here' has no entry in defaults map."), 1u);
}

} // namespace
} // namespace zel::settings
