// The RPC connector on its own, over a store access of a settings fixture: raw typed access by
// store type, store path, section and key, with its codes.
#include "framework/settings/module/property_rpc_connector.h"
#include "framework/settings/tests/settings_fixture.h"

#include "framework/core/ini/ini_one_shot.h"

namespace zel::settings::rpc {
namespace {

// The connector takes a store type and a full store path instead of a property path. Most tests
// here work on one ini file in the fixture's folder, and some read it back directly with the ini
// functions to see what reached the disk.
class PropertyRpcConnectorTest : public test_support::SettingsFixture {
protected:
    // Returned by value: the pointer from file().c_str() is good only until the end of the full
    // expression, which covers the connector call it is passed to.
    std::wstring file() const { return ini_ + L"\\remote.ini"; }
    // Dereferences access_ while the test object is being constructed, so the base class must have
    // set it by the end of its constructor; SetUp would run too late.
    PropertyRpcConnector connector_{*access_};
};

TEST_F(PropertyRpcConnectorTest, TypedReadsAndWrites) {
    // A negative number has to survive the trip through the store, and 1LL << 40 (1099511627776)
    // needs the 64-bit calls.
    EXPECT_EQ(connector_.SetInt32(store_type::ini_file, file().c_str(), L"S", L"n", -5), 0u);
    EXPECT_EQ(connector_.SetInt64(store_type::ini_file, file().c_str(), L"S", L"w", 1LL << 40), 0u);
    EXPECT_EQ(connector_.SetString(store_type::ini_file, file().c_str(), L"S", L"t", L"text"), 0u);
    std::int32_t narrow = 0;
    std::int64_t wide = 0;
    std::wstring text;
    EXPECT_EQ(connector_.GetInt32(store_type::ini_file, file().c_str(), L"S", L"n", &narrow), 0u);
    EXPECT_EQ(narrow, -5);
    EXPECT_EQ(connector_.GetInt64(store_type::ini_file, file().c_str(), L"S", L"w", &wide), 0u);
    EXPECT_EQ(wide, 1LL << 40);
    EXPECT_EQ(connector_.GetString(store_type::ini_file, file().c_str(), L"S", L"t", &text), 0u);
    EXPECT_EQ(text, L"text");
    // Too large for 32 bits: a failure with its code, not an exception to the remote caller.
    EXPECT_EQ(connector_.GetInt32(store_type::ini_file, file().c_str(), L"S", L"w", &narrow), 4294967295u);
    // The same number kept in a memory store fails with another code than the ini file gave: 534
    // instead of 4294967295. Here the store path is a plain name, not a file.
    ASSERT_EQ(connector_.SetInt64(store_type::memory, L"remote", L"S", L"w", 1LL << 40), 0u);
    EXPECT_EQ(connector_.GetInt32(store_type::memory, L"remote", L"S", L"w", &narrow), 534u);
    // An absent key has a code of its own, 3, apart from the conversion failures above.
    EXPECT_EQ(connector_.GetInt32(store_type::ini_file, file().c_str(), L"S", L"absent", &narrow), 3u);
}

TEST_F(PropertyRpcConnectorTest, BufferTruncation) {
    ASSERT_EQ(connector_.SetString(store_type::ini_file, file().c_str(), L"S", L"six", L"sixsix"), 0u);
    wchar_t small[4];
    // "sixsix" needs 7 characters with its terminator. A size of 4 leaves room for "six" and the
    // terminator, so 122 comes with a usable, shortened text.
    EXPECT_EQ(connector_.GetStringBuffer(store_type::ini_file, file().c_str(), L"S", L"six", small, 4), 122u);
    EXPECT_STREQ(small, L"six");
    wchar_t large[16];
    EXPECT_EQ(connector_.GetStringBuffer(store_type::ini_file, file().c_str(), L"S", L"six", large, 16), 0u);
    EXPECT_STREQ(large, L"sixsix");
}

TEST_F(PropertyRpcConnectorTest, AnUnchangedValueIsNotWrittenAgain) {
    ASSERT_EQ(connector_.SetString(store_type::ini_file, file().c_str(), L"S", L"t", L"same"), 0u);
    // Another writer's edit in the file stays: the connector compares before it writes.
    ASSERT_TRUE(ini::write_string(file(), L"S", L"other", L"kept"));
    // Takes in the edit above. The marker that follows is written after this reload, straight to
    // the file, so nothing here has told the accessor about it.
    context_.accessor.reloadAll();
    ASSERT_TRUE(ini::write_string(file(), L"S", L"marker", L"1"));
    // The value is already "same", so the call answers success without a write, and the marker
    // must still be there afterwards.
    EXPECT_EQ(connector_.SetString(store_type::ini_file, file().c_str(), L"S", L"t", L"same"), 0u);
    EXPECT_EQ(ini::read_string(file(), L"S", L"marker", L""), L"1");
}

TEST_F(PropertyRpcConnectorTest, Deletions) {
    ASSERT_EQ(connector_.SetString(store_type::ini_file, file().c_str(), L"S", L"a", L"1"), 0u);
    ASSERT_EQ(connector_.SetString(store_type::ini_file, file().c_str(), L"S", L"b", L"2"), 0u);
    EXPECT_EQ(connector_.DeleteValue(store_type::ini_file, file().c_str(), L"S", L"a"), 0u);
    // The default "gone" can only come back when the key is missing, which tells a deleted key
    // from one holding some other text.
    EXPECT_EQ(ini::read_string(file(), L"S", L"a", L"gone"), L"gone");
    EXPECT_EQ(ini::read_string(file(), L"S", L"b", L""), L"2");
    // An empty key deletes what is left in the section, here "b". A null key is something else: it
    // is refused with 87, as the test of missing arguments shows.
    EXPECT_EQ(connector_.DeleteValue(store_type::ini_file, file().c_str(), L"S", L""), 0u);
    EXPECT_EQ(ini::read_string(file(), L"S", L"b", L"gone"), L"gone");
    ASSERT_EQ(connector_.SetString(store_type::ini_file, file().c_str(), L"S", L"c", L"3"), 0u);
    // Writing a null string deletes the key and does not store an empty text.
    EXPECT_EQ(connector_.SetString(store_type::ini_file, file().c_str(), L"S", L"c", nullptr), 0u);
    EXPECT_EQ(ini::read_string(file(), L"S", L"c", L"gone"), L"gone");
}

TEST_F(PropertyRpcConnectorTest, MissingArgumentsAndBadStores) {
    std::int32_t narrow = 0;
    wchar_t buffer[4];
    // Each typed read checks its output pointer, and a null one is answered with 87, even though
    // the key "n" was not written in this test.
    EXPECT_EQ(connector_.GetInt32(store_type::ini_file, file().c_str(), L"S", L"n", nullptr), 87u);
    EXPECT_EQ(connector_.GetInt64(store_type::ini_file, file().c_str(), L"S", L"n", nullptr), 87u);
    EXPECT_EQ(connector_.GetString(store_type::ini_file, file().c_str(), L"S", L"n", nullptr), 87u);
    EXPECT_EQ(connector_.GetStringBuffer(store_type::ini_file, file().c_str(), L"S", L"n", nullptr, 4), 87u);
    EXPECT_EQ(connector_.GetInt32(store_type::ini_file, nullptr, L"S", L"n", &narrow), 87u);
    EXPECT_EQ(connector_.SetInt32(store_type::ini_file, file().c_str(), nullptr, L"n", 1), 87u);
    EXPECT_EQ(connector_.DeleteValue(store_type::ini_file, file().c_str(), L"S", nullptr), 87u);
    // An invalid store is answered with the path's error code.
    EXPECT_NE(connector_.GetStringBuffer(42, file().c_str(), L"S", L"n", buffer, 4), 0u);
    EXPECT_NE(connector_.SetInt32(42, file().c_str(), L"S", L"n", 1), 0u);
}

} // namespace
} // namespace zel::settings::rpc
