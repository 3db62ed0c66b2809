// Registry store: store strings, key paths, typed values, missing values and section removal
// (never of the base key).
#include "framework/settings/registry/registry_store.h"
#include "framework/settings/tests/settings_test_identity.h"

#include "framework/core/registry/registry.h"
#include "framework/settings/paths/property_error.h"

#include <gtest/gtest.h>

namespace zel::settings::registry_store {
namespace {

// Runs the registry store against the Windows registry under a test company name. Locate turns a
// store string and a section into a root and key path; the typed reads, writes and Remove take the
// same two strings plus a value name and return an error number, 0 for success. The test identity
// must be installed before a test starts, as the company part of the key paths comes from it.
class RegistryStore : public ::testing::Test {
protected:
    void SetUp() override { test_support::install_test_identity(L"C:\\data\\", L"C:\\program\\"); }
    // User keys lie directly under the root and machine keys under SOFTWARE, hence the two forms.
    // Nothing below the control set is deleted here, so a test writing there has to clean up
    // itself.
    void TearDown() override {
        registry::delete_key_tree(HKEY_CURRENT_USER, test_support::test_company().c_str());
        registry::delete_key_tree(HKEY_LOCAL_MACHINE, (L"SOFTWARE\\" + test_support::test_company()).c_str());
    }
};

TEST_F(RegistryStore, StoreStringsAreExact) {
    // The control set path has no company part, and forward slashes in the section become
    // backslashes.
    const location control = Locate(L"ControlSet", L"Services/zelSP/Parameters");
    EXPECT_EQ(control.root, HKEY_LOCAL_MACHINE);
    EXPECT_EQ(control.key_path, L"SYSTEM\\CurrentControlSet\\Services\\zelSP\\Parameters");
    EXPECT_EQ(Locate(L"LocalMachine", L"a/b").key_path, L"SOFTWARE\\" + test_support::test_company() + L"\\a\\b");
    EXPECT_EQ(Locate(L"CurrentUser", L"a\\b").root, HKEY_CURRENT_USER);
    EXPECT_EQ(Locate(L"CurrentUser", L"a\\b").key_path, test_support::test_company() + L"\\a\\b");
    // Store strings must match exactly: another case, the usual short form and an empty string all
    // give 87.
    for (const wchar_t* store : {L"localmachine", L"HKLM", L""}) {
        try {
            Locate(store, L"x");
            ADD_FAILURE() << "accepted";
        } catch (const exceptions::property_error& e) {
            EXPECT_EQ(e.code(), 87);
            EXPECT_STREQ(e.what(), "Invalid registry store string");
        }
    }
}

TEST_F(RegistryStore, TypedValuesRoundTripAndKeepTheOutputOnFailure) {
    EXPECT_EQ(WriteInt32(L"CurrentUser", L"S/T", L"n", -2), 0u);
    // 4294967297 is 2 to the power 32 plus 1, so a value cut to 32 bits would come back as 1.
    EXPECT_EQ(WriteInt64(L"CurrentUser", L"S/T", L"q", 4294967297LL), 0u);
    EXPECT_EQ(WriteString(L"CurrentUser", L"S/T", L"s", L"text"), 0u);

    std::int32_t number = 0;
    std::int64_t wide = 0;
    std::wstring text;
    EXPECT_EQ(ReadInt32(L"CurrentUser", L"S/T", L"n", number), 0u);
    EXPECT_EQ(number, -2);
    // Written as "S/T" and read as "S\T": both separators name the same key.
    EXPECT_EQ(ReadInt64(L"CurrentUser", L"S\\T", L"q", wide), 0u);
    EXPECT_EQ(wide, 4294967297LL);
    EXPECT_EQ(ReadString(L"CurrentUser", L"S/T", L"s", text), 0u);
    EXPECT_EQ(text, L"text");

    // None of the failing reads below may change this 77.
    number = 77;
    EXPECT_EQ(ReadInt32(L"CurrentUser", L"S/T", L"s", number), 13u);  // a string read as a number
    EXPECT_EQ(ReadInt32(L"CurrentUser", L"S/T", L"missing", number), 3u);
    // A missing key gives the same 3 as a missing value in an existing key.
    EXPECT_EQ(ReadInt32(L"CurrentUser", L"Nowhere", L"n", number), 3u);
    EXPECT_EQ(ReadInt64(L"CurrentUser", L"S/T", L"n", wide), 13u);  // a DWORD is no QWORD
    EXPECT_EQ(number, 77);
}

TEST_F(RegistryStore, RemovesAValueOrTheWholeSection) {
    WriteString(L"CurrentUser", L"S", L"a", L"1");
    WriteString(L"CurrentUser", L"S/Sub", L"b", L"2");
    // With a name given, only that value goes; the subkey "Sub" survives.
    EXPECT_EQ(Remove(L"CurrentUser", L"S", L"a"), 0u);
    std::wstring text;
    EXPECT_EQ(ReadString(L"CurrentUser", L"S", L"a", text), 3u);
    EXPECT_EQ(ReadString(L"CurrentUser", L"S/Sub", L"b", text), 0u);
    // An empty name deletes the section together with its subkeys.
    EXPECT_EQ(Remove(L"CurrentUser", L"S", L""), 0u);
    EXPECT_EQ(ReadString(L"CurrentUser", L"S/Sub", L"b", text), 3u);
    EXPECT_FALSE(registry::value_exists(HKEY_CURRENT_USER, (test_support::test_company() + L"\\S").c_str(), nullptr));
}

// A removal without a section would name the company's (or the control set's) base key itself.
TEST_F(RegistryStore, RemovalWithoutASectionIsRefusedAndTheBaseKeyKeepsItsKeys) {
    ASSERT_EQ(WriteString(L"CurrentUser", L"Sibling", L"kept", L"1"), 0u);
    // Writing without a section is allowed and puts the value into the base key itself; only
    // removal is refused.
    ASSERT_EQ(WriteString(L"CurrentUser", L"", L"base", L"2"), 0u);
    // Sections made only of separators count as no section. The last two rows name a single value,
    // and that removal is refused as well.
    const struct {
        const wchar_t* section;
        const wchar_t* key;
    } refused[] = {{L"", L""}, {L"/", L""}, {L"\\", L""}, {L"/\\/", L""}, {L"", L"base"}, {L"/", L"base"}};
    for (std::size_t row = 0; row < std::size(refused); ++row) {
        EXPECT_EQ(Remove(L"CurrentUser", refused[row].section, refused[row].key), 87u) << "row " << row;
    }
    std::wstring text;
    EXPECT_EQ(ReadString(L"CurrentUser", L"Sibling", L"kept", text), 0u);
    EXPECT_EQ(ReadString(L"CurrentUser", L"", L"base", text), 0u);
    EXPECT_EQ(text, L"2");
}

TEST_F(RegistryStore, WelcomeScreenHomeIsWritable) {
    // The value sits under a machine-wide key outside the test company's tree, so the lock object
    // is kept until the test ends.
    const test_support::welcome_screen_lock exclusive;
    EXPECT_EQ(WriteInt32(L"ControlSet", L"Services/zelSP/Parameters", L"WelcomeScreen", 1), 0u);
    std::int32_t value = 0;
    EXPECT_EQ(ReadInt32(L"ControlSet", L"Services/zelSP/Parameters", L"WelcomeScreen", value), 0u);
    EXPECT_EQ(value, 1);
    // TearDown does not reach this value, so the test removes it and then checks that it is gone.
    EXPECT_EQ(Remove(L"ControlSet", L"Services/zelSP/Parameters", L"WelcomeScreen"), 0u);
    EXPECT_EQ(ReadInt32(L"ControlSet", L"Services/zelSP/Parameters", L"WelcomeScreen", value), 3u);
}

} // namespace
} // namespace zel::settings::registry_store
