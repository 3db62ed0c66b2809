// The settings module's operations and their codes: buffers and truncation, ini files by name,
// booleans, absent properties, built-in defaults, deletions, provider properties, texts that
// are no paths, and locations, parts and values no store can hold.
#include "framework/settings/module/tests/module_host.h"

#include "framework/core/ini/ini_one_shot.h"
#include "framework/settings/paths/property_error.h"
#include "framework/tasks/tests/log_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zel::settings {
namespace {

// All tests share the one module of the process, so stores, defaults and flags outlive a test.
// GoogleTest builds a new fixture object for each test, which gives each its own location and
// keeps their values apart.
class SettingsModuleOperations : public ::testing::Test {
protected:
    // The first call sets up the store folders and creates the module. The reference stays good
    // for every later test because the module lives until the process exits.
    SettingsModuleOperations() : settings_(test_support::hosted_settings_module()) {}

    // A fresh ini store location and a path in it.
    std::wstring fresh(const wchar_t* section_and_key) {
        return L"avcfg://" + location_ + L"/" + section_and_key;
    }
    // The file of the same location, for the operations that take a file name and for reading the
    // disk directly.
    std::wstring file() const { return test_support::hosted_ini_folder() + L"\\" + location_ + L".ini"; }

    ISettingsModule& settings_;
    // Drawn from a counter for the whole process, so tests can run in any order without meeting
    // each other's values.
    std::wstring location_ = test_support::unique_location();
};

TEST_F(SettingsModuleOperations, StringBuffers) {
    ASSERT_EQ(settings_.SetString(fresh(L"S/k").c_str(), std::wstring(L"abcdef")), 0u);
    struct row {
        std::uint32_t size;
        std::uint32_t result;
        std::wstring held;
    };
    // "abcdef" needs 7 characters with its terminator. Size 6 is one short and keeps "abcde" with
    // 122; size 7 is the smallest that answers 0.
    for (const row& r : {row{1, 122, L""}, row{4, 122, L"abc"}, row{6, 122, L"abcde"}, row{7, 0, L"abcdef"},
                         row{20, 0, L"abcdef"}}) {
        wchar_t buffer[20];
        // Without a terminator in the filler, a call that failed to end its text would show up in
        // the comparison below.
        std::fill(std::begin(buffer), std::end(buffer), L'#');
        EXPECT_EQ(settings_.GetStringBuffer(fresh(L"S/k").c_str(), buffer, r.size), r.result) << r.size;
        EXPECT_EQ(std::wstring(buffer), r.held) << r.size;
    }
    wchar_t untouched[4] = L"xyz";
    // Only truncation writes to the buffer on failure. An absent property answers 3 and leaves the
    // caller's text as it was.
    EXPECT_EQ(settings_.GetStringBuffer(fresh(L"S/missing").c_str(), untouched, 4), 3u);
    EXPECT_STREQ(untouched, L"xyz");
    EXPECT_EQ(settings_.GetStringBuffer(fresh(L"S/k").c_str(), nullptr, 4), 87u);
    // A size of 0 has no room even for a terminator, so it is refused like a null buffer instead
    // of being reported as truncation.
    EXPECT_EQ(settings_.GetStringBuffer(fresh(L"S/k").c_str(), untouched, 0), 87u);
}

TEST_F(SettingsModuleOperations, IniFilesByName) {
    const std::wstring name = file();
    EXPECT_EQ(settings_.SetIniInt32(name.c_str(), L"S", L"n", 12), 0u);
    EXPECT_EQ(settings_.SetIniStringList(name.c_str(), L"S", L"list", {L"a;b", L"c"}), 0u);
    // Entries are joined with ";", and a ";" inside an entry is escaped with a backslash. The list
    // {"a;b", "c"} is therefore stored as a\;b;c and reads back below as two entries, not three.
    EXPECT_EQ(ini::read_string(name, L"S", L"list", L""), L"a\\;b;c");
    std::int64_t wide = 0;
    // Written as 32 bits and read as 64. The answer 12, not the default -1, shows that the width
    // of the write does not bind the reader.
    EXPECT_EQ(settings_.GetIniInt64(name.c_str(), L"S", L"n", -1, &wide), 0u);
    EXPECT_EQ(wide, 12);
    std::int32_t narrow = 0;
    // The operations by file name deliver the caller's default and still answer 3, so a caller
    // that only checks for 0 would discard a usable value. Reads by property path leave the output
    // alone instead.
    EXPECT_EQ(settings_.GetIniInt32(name.c_str(), L"S", L"absent", 9, &narrow), 3u);
    EXPECT_EQ(narrow, 9);
    ISettingsModule::StringList list;
    EXPECT_EQ(settings_.GetIniStringList(name.c_str(), L"S", L"list", list), 0u);
    EXPECT_EQ(list, (ISettingsModule::StringList{L"a;b", L"c"}));
    std::wstring text;
    EXPECT_EQ(settings_.GetIniString(name.c_str(), L"S", L"absent", L"fallback", text), 3u);
    EXPECT_EQ(text, L"fallback");
    wchar_t buffer[4];
    // The default goes through the same truncation as a stored text. "longer" does not fit in 4,
    // and 122 then takes the place of the 3 for an absent key.
    EXPECT_EQ(settings_.GetIniStringBuffer(name.c_str(), L"S", L"absent", L"longer", buffer, 4), 122u);
    EXPECT_STREQ(buffer, L"lon");
    EXPECT_EQ(settings_.GetIniString(nullptr, L"S", L"k", L"", text), 87u);
    // A null default is refused; an empty one is the way to ask for no text.
    EXPECT_EQ(settings_.GetIniString(name.c_str(), L"S", L"k", nullptr, text), 87u);
    EXPECT_EQ(settings_.GetIniInt64(name.c_str(), L"S", nullptr, 0, &wide), 87u);
    EXPECT_EQ(settings_.GetIniInt32(name.c_str(), L"S", L"n", 0, nullptr), 87u);
    EXPECT_EQ(settings_.SetIniString(name.c_str(), nullptr, L"k", L"v"), 87u);
    EXPECT_EQ(settings_.DeleteIniProperty(name.c_str(), L"S", L"n"), 0u);
    EXPECT_EQ(ini::read_string(name, L"S", L"n", L"gone"), L"gone");
    // A null key deletes the whole section, so "list" goes too. Pass null only when that is meant.
    EXPECT_EQ(settings_.DeleteIniProperty(name.c_str(), L"S", nullptr), 0u);
    EXPECT_EQ(ini::read_string(name, L"S", L"list", L"gone"), L"gone");
    EXPECT_EQ(settings_.DeleteIniProperty(nullptr, L"S", nullptr), 87u);
}

TEST_F(SettingsModuleOperations, Booleans) {
    struct row {
        std::int32_t stored;
        bool read;
    };
    // Any number other than 0 reads as true, including -1.
    for (const row& r : {row{0, false}, row{1, true}, row{7, true}, row{-1, true}}) {
        ASSERT_EQ(settings_.SetInt32(fresh(L"B/flag").c_str(), r.stored), 0u);
        // Starts as the opposite of the expected answer, so a read that answers 0 without setting
        // the output fails the test.
        bool read = !r.read;
        EXPECT_EQ(settings_.GetBool(fresh(L"B/flag").c_str(), read), 0u);
        EXPECT_EQ(read, r.read) << r.stored;
    }
    bool kept = true;
    EXPECT_EQ(settings_.GetBool(fresh(L"B/none").c_str(), kept), 3u);
    EXPECT_TRUE(kept);
}

TEST_F(SettingsModuleOperations, AbsentProperties) {
    EXPECT_TRUE(settings_.IsPropertyAbsent(fresh(L"A/k").c_str()));
    ASSERT_EQ(settings_.SetInt32(fresh(L"A/k").c_str(), 1), 0u);
    EXPECT_FALSE(settings_.IsPropertyAbsent(fresh(L"A/k").c_str()));
    // A built-in default is not a stored value.
    EXPECT_TRUE(settings_.IsPropertyAbsent(L"avcfg://settings/Common/LogMaxSize"));
    // False does not prove that a property exists: a null path and an unknown scheme are answered
    // with false as well.
    EXPECT_FALSE(settings_.IsPropertyAbsent(nullptr));
    EXPECT_FALSE(settings_.IsPropertyAbsent(L"nostore://x/y/z"));
}

TEST_F(SettingsModuleOperations, BuiltInDefaults) {
    const std::wstring path = fresh(L"D/number");
    EXPECT_EQ(settings_.SetDefaultInt32(path.c_str(), 5), 0u);
    // 183 says that a default was already there, but the new one replaces it all the same: the
    // read below gives 6, not 5.
    EXPECT_EQ(settings_.SetDefaultInt32(path.c_str(), 6), 183u);
    std::int32_t read = 0;
    // Nothing was stored for this path, yet the plain read succeeds with the built-in default.
    EXPECT_EQ(settings_.GetInt32(path.c_str(), read), 0u);
    EXPECT_EQ(read, 6);
    EXPECT_EQ(settings_.EraseDefault(path.c_str()), 0u);
    EXPECT_EQ(settings_.EraseDefault(path.c_str()), 1168u);
    // With the built-in default erased, the caller's own default is used again.
    EXPECT_EQ(settings_.GetInt32OrDefault(PropertyPath(path), -3), -3);

    EXPECT_EQ(settings_.SetDefaultString(PropertyPath(fresh(L"D/text")), L"t"), 0u);
    // The built-in default goes before the one passed in the call, so the empty text is not
    // returned.
    EXPECT_EQ(settings_.GetStringOrDefault(PropertyPath(fresh(L"D/text")), L""), L"t");
    EXPECT_EQ(settings_.SetDefaultStringList(fresh(L"D/list").c_str(), {L"x", L"y"}), 0u);
    EXPECT_EQ(settings_.GetStringListOrDefault(PropertyPath(fresh(L"D/list")), {}),
              (ISettingsModule::StringList{L"x", L"y"}));
    EXPECT_EQ(settings_.SetDefaultInt64(PropertyPath(fresh(L"D/wide")), 1LL << 40), 0u);
    EXPECT_EQ(settings_.GetInt64OrDefault(PropertyPath(fresh(L"D/wide")), 0), 1LL << 40);
    // The defaults operations throw instead of answering codes.
    EXPECT_THROW(settings_.SetDefaultInt32(static_cast<const wchar_t*>(nullptr), 1), exceptions::property_error);
    // An empty text throws as well, but the test asks only for the general error type here, while
    // a null pointer gives a property_error.
    EXPECT_THROW(settings_.EraseDefault(L""), exceptions::error);
}

TEST_F(SettingsModuleOperations, Deletions) {
    EXPECT_EQ(settings_.DeleteStoreProperty(5, L"Common", L"k"), 1168u);
    EXPECT_EQ(settings_.DeleteStoreProperty(0, nullptr, L"k"), 87u);
    ASSERT_EQ(settings_.SetString(L"avcfg://settings/Deleted/k", std::wstring(L"v")), 0u);
    ASSERT_EQ(settings_.SetString(L"avcfg://settings/Deleted/other", std::wstring(L"v")), 0u);
    EXPECT_EQ(settings_.DeleteStoreProperty(0, L"Deleted", L"k"), 0u);
    std::wstring read;
    EXPECT_EQ(settings_.GetString(L"avcfg://settings/Deleted/k", read), 3u);
    // A null key takes the rest of the section with it, while a null section was refused with 87
    // above.
    EXPECT_EQ(settings_.DeleteStoreProperty(0, L"Deleted", nullptr), 0u);
    EXPECT_EQ(settings_.GetString(L"avcfg://settings/Deleted/other", read), 3u);

    ASSERT_EQ(settings_.SetInt32(fresh(L"X/a").c_str(), 1), 0u);
    ASSERT_EQ(settings_.SetInt32(fresh(L"X/b").c_str(), 1), 0u);
    EXPECT_EQ(settings_.DeleteProperty(PropertyPath(fresh(L"X/a"))), 0u);
    EXPECT_EQ(settings_.DeleteProperty(fresh(L"X/b").c_str()), 0u);
    EXPECT_TRUE(settings_.IsPropertyAbsent(fresh(L"X/a").c_str()));
    EXPECT_TRUE(settings_.IsPropertyAbsent(fresh(L"X/b").c_str()));
    // The cast is needed to choose the text overload, since DeleteProperty also takes a
    // PropertyPath.
    EXPECT_EQ(settings_.DeleteProperty(static_cast<const wchar_t*>(nullptr)), 87u);
    EXPECT_EQ(settings_.DeleteProperty(L"nostore://x/y/z"), 87u);
}

TEST_F(SettingsModuleOperations, ProviderProperties) {
    std::int32_t number = 0;
    wchar_t buffer[8];
    EXPECT_EQ(settings_.GetProviderInt32(L"prov", nullptr, &number), 87u);
    EXPECT_EQ(settings_.GetProviderString(L"prov", L"avcfg://***ProviderINI***/S/k", buffer, 0), 87u);
    // A null path gets different codes from the two writes: 10 for the number and 87 for the text.
    // Callers cannot treat one code as the sign of a missing path.
    EXPECT_EQ(settings_.SetProviderInt32(L"prov", nullptr, 1), 10u);
    EXPECT_EQ(settings_.SetProviderString(L"prov", nullptr, L"v"), 87u);
    // The flag belongs to the shared module, so it must be on again before the test ends. The
    // checks in between are EXPECT, which carry on after a failure and so reach the line that
    // restores it.
    settings_.SetVelmoraIntegration(false);
    EXPECT_EQ(settings_.GetProviderInt32(L"prov", L"avcfg://***ProviderINI***/S/k", &number), 10u);
    EXPECT_EQ(settings_.GetProviderString(L"prov", L"avcfg://***ProviderINI***/S/k", buffer, 8), 10u);
    EXPECT_EQ(settings_.SetProviderInt32(L"prov", L"avcfg://***ProviderINI***/S/k", 1), 10u);
    EXPECT_EQ(settings_.SetProviderString(L"prov", L"avcfg://***ProviderINI***/S/k", L"v"), 10u);
    settings_.SetVelmoraIntegration(true);
    // Without a default for the wildcard path there is no provider property.
    EXPECT_EQ(settings_.GetProviderInt32(L"prov", L"avcfg://***ProviderINI***/S/k", &number), 3u);
}

TEST_F(SettingsModuleOperations, TextsThatAreNoPaths) {
    std::wstring read;
    {
        // The capture lasts for this block only, so the message looked for comes from this one
        // read.
        const test_support::log_capture log;
        EXPECT_EQ(settings_.GetString(static_cast<const wchar_t*>(nullptr), read), 87u);
        EXPECT_NE(log.text().find("Error getting property"), std::string::npos) << log.text();
    }
    EXPECT_EQ(settings_.SetString(static_cast<const wchar_t*>(nullptr), std::wstring(L"v")), 87u);
    EXPECT_EQ(settings_.SetInt32(L"nostore://x/y/z", 1), 87u);
    // An empty text is not treated like a null one: it answers 4294967295, the largest 32-bit
    // value, instead of 87.
    EXPECT_EQ(settings_.GetString(L"", read), 4294967295u);
    // The value-or-default reads by text throw.
    EXPECT_THROW(settings_.GetStringOrDefault(static_cast<const wchar_t*>(nullptr), L"d"), exceptions::property_error);
    EXPECT_THROW(settings_.GetInt32OrDefault(L"", 1), exceptions::error);
}

TEST_F(SettingsModuleOperations, WritesByPathAndTheirKinds) {
    const PropertyPath list(fresh(L"W/list"));
    EXPECT_EQ(settings_.SetStringList(list, {L"1", L"2"}), 0u);
    EXPECT_EQ(settings_.GetStringListOrDefault(list, {}), (ISettingsModule::StringList{L"1", L"2"}));
    // 1LL << 33 is 8589934592, beyond the 32-bit range, so the 32-bit read further down has to
    // fail.
    EXPECT_EQ(settings_.SetInt64(PropertyPath(fresh(L"W/wide")), 1LL << 33), 0u);
    EXPECT_EQ(settings_.GetInt64OrDefault(PropertyPath(fresh(L"W/wide")), 0), 1LL << 33);
    // A number too large for 32 bits is a failure, never a success: as text in a file, or as a
    // 64-bit number in memory.
    std::int32_t narrow = 0;
    EXPECT_EQ(settings_.GetInt32(PropertyPath(fresh(L"W/wide")), narrow), 4294967295u);
    const PropertyPath in_memory(L"mem://" + location_ + L"/W/wide");
    ASSERT_EQ(settings_.SetInt64(in_memory, 1LL << 33), 0u);
    EXPECT_EQ(settings_.GetInt32(in_memory, narrow), 534u);
    // The path has a section but no key, and a write needs both.
    EXPECT_EQ(settings_.SetString(PropertyPath(fresh(L"W/")), std::wstring(L"v")), 87u);
    EXPECT_EQ(settings_.SetInt64(fresh(L"W/t64").c_str(), 5), 0u);
    EXPECT_EQ(settings_.SetStringList(fresh(L"W/tl").c_str(), {L"z"}), 0u);
    // Written with 64 bits and read with 32. This works because 5 fits; the size of the value
    // decides, not the width of the write.
    EXPECT_EQ(settings_.GetInt32OrDefault(fresh(L"W/t64").c_str(), 0), 5);
    EXPECT_EQ(settings_.GetStringListOrDefault(fresh(L"W/tl").c_str(), {}), (ISettingsModule::StringList{L"z"}));
}

// Every file in the folder, so that a test can tell that nothing was written.
std::vector<std::wstring> files_in(const std::wstring& folder) {
    // Holds names only, "." and ".." among them, in the order the search delivers them. It shows a
    // file that was created or removed, not a changed content.
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return names;
    }
    // FindFirstFileW has already filled in the first entry, so it is taken before asking for the
    // next.
    do {
        names.emplace_back(found.cFileName);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

TEST_F(SettingsModuleOperations, AnEmptyLocationIsRefusedAndWritesNothing) {
    const std::vector<std::wstring> before = files_in(test_support::hosted_ini_folder());
    const std::vector<std::wstring> def_before = files_in(test_support::hosted_def_folder());
    EXPECT_EQ(settings_.SetInt32(L"avcfg:///S/k", 1), 87u);
    EXPECT_EQ(settings_.SetString(L"avdef:///S/k", std::wstring(L"v")), 87u);
    EXPECT_EQ(settings_.SetString(PropertyPath(std::wstring(L"avcfg:///S/k")), std::wstring(L"v")), 87u);
    // A path made from parts does not pass through the parsing of a text, so the empty location
    // has to be refused here too.
    EXPECT_EQ(settings_.SetInt64(PropertyPath(store_type::ini, L"", L"S", L"k"), 1), 87u);
    EXPECT_EQ(files_in(test_support::hosted_ini_folder()), before);
    EXPECT_EQ(files_in(test_support::hosted_def_folder()), def_before);
    std::int32_t read = 0;
    // Reading is refused with the same code, so an empty location is not mistaken for an absent
    // property, which would answer 3.
    EXPECT_EQ(settings_.GetInt32(L"avcfg:///S/k", read), 87u);
}

TEST_F(SettingsModuleOperations, ANulInAnyPartOrValueIsRefusedAndWritesNothing) {
    using namespace std::string_literals;
    const std::vector<std::wstring> before = files_in(test_support::hosted_ini_folder());
    struct row {
        std::wstring location;
        std::wstring section;
        std::wstring key;
        std::wstring value;
    };
    // The s suffix keeps the whole literal: L"S\0x"s has 3 characters, while a string made from
    // the plain literal would stop at the NUL and hold just "S". Each row spoils one part and
    // leaves the other three valid.
    const row rows[] = {{location_ + L"\0x"s, L"S", L"k", L"v"}, {location_, L"S\0x"s, L"k", L"v"},
                        {location_, L"S", L"k\0x"s, L"v"}, {location_, L"S", L"k", L"val\0ue"s}};
    for (std::size_t shown = 0; shown < std::size(rows); ++shown) {
        const row& r = rows[shown];
        // Built from parts because a path passed as a C string would end at the NUL, and the
        // module would never see the rest.
        const PropertyPath path(store_type::ini, r.location, r.section, r.key);
        EXPECT_EQ(settings_.SetString(path, r.value), 87u) << shown;
        EXPECT_EQ(settings_.SetStringList(path, {r.value}), 87u) << shown;
        // The last row has a valid path and only its text is bad. SetInt32 does not use that text,
        // so it would succeed there and create the file that the check below rules out.
        if (r.value == L"v") {
            EXPECT_EQ(settings_.SetInt32(path, 1), 87u) << shown;
        }
    }
    EXPECT_EQ(files_in(test_support::hosted_ini_folder()), before);
    std::wstring read;
    // This is the path of the last row. The answer 3 shows that its value was not stored in a
    // shortened form such as "val".
    EXPECT_EQ(settings_.GetString(fresh(L"S/k").c_str(), read), 3u);
}

} // namespace
} // namespace zel::settings
