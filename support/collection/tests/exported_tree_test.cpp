// exported_tree_test.cpp: which keys of a tree an export must hold: those nobody wrote between
// the snapshot taken before reg.exe starts and the reading after it ended.
#include "support/collection/exported_tree.h"

#include "framework/core/registry/registry.h"
#include "framework/core/registry/registry_key.h"
#include "framework/core/text/nocase.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

namespace zel::support_fwk {
namespace {

// A tree below HKEY_CURRENT_USER named after the test process: the top key with a value, "A"
// with two values, "B" and "B\Deep".
class exported_tree_test : public testing::Test {
protected:
    void SetUp() override {
        subkey = L"Software\\CaseloomExportedTreeTest" + std::to_wstring(GetCurrentProcessId());
        top = L"HKEY_CURRENT_USER\\" + subkey;
        ASSERT_TRUE(registry::set_string_value(HKEY_CURRENT_USER, subkey.c_str(), L"Top", L"1"));
        ASSERT_TRUE(registry::set_string_value(HKEY_CURRENT_USER, (subkey + L"\\A").c_str(), L"x", L"1"));
        ASSERT_TRUE(registry::set_string_value(HKEY_CURRENT_USER, (subkey + L"\\A").c_str(), L"y", L"22"));
        registry::unique_key deep;
        ASSERT_EQ(deep.create(HKEY_CURRENT_USER, (subkey + L"\\B\\Deep").c_str(), KEY_READ), ERROR_SUCCESS);
    }
    void TearDown() override { registry::delete_key_tree(HKEY_CURRENT_USER, subkey.c_str()); }

    // The header paths of the expected keys, below the top ("" for the top itself).
    std::set<std::wstring> expected(const exported_tree& tree) const {
        std::set<std::wstring> below;
        for (const auto& [folded, key] : tree.keys) {
            EXPECT_EQ(folded, nocase::fold(key.path));
            below.insert(key.path == top ? L"" : key.path.substr(top.size() + 1));
        }
        return below;
    }

    exported_key key() const { return {HKEY_CURRENT_USER, subkey, 0}; }

    std::wstring subkey;
    std::wstring top;
};

TEST_F(exported_tree_test, KeysUntouchedSinceTheSnapshotAreExpectedWithTheirValues) {
    const tree_snapshot before = snapshot_exported_tree(key());
    EXPECT_FALSE(before.endless);
    EXPECT_EQ(before.written.size(), 4u);
    const exported_tree tree = read_exported_tree(key(), before);
    EXPECT_FALSE(tree.endless);
    EXPECT_EQ(expected(tree), (std::set<std::wstring>{L"", L"A", L"B", L"B\\Deep"}));
    const expected_key& a = tree.keys.at(nocase::fold(top + L"\\A"));
    ASSERT_EQ(a.values.size(), 2u);
    EXPECT_EQ(a.values.at(nocase::fold(L"y")).size, 6u) << "\"22\" and its end, in UTF-16";
}

// A key written after the snapshot (a value set, a subkey added or removed: each touches the
// key) may have changed while reg.exe ran: it is not looked for, nor is a key made or removed
// meanwhile. The keys around it still are.
TEST_F(exported_tree_test, KeysWrittenAfterTheSnapshotAreNotLookedFor) {
    const struct {
        const char* what;
        std::function<void(const std::wstring& subkey)> write;
        std::set<std::wstring> expected;
    } rows[] = {
        {"a value set in A",
         [](const std::wstring& below) { registry::set_string_value(HKEY_CURRENT_USER, (below + L"\\A").c_str(), L"z", L"3"); },
         {L"", L"B", L"B\\Deep"}},
        {"a key added below B",
         [](const std::wstring& below) {
             registry::unique_key added;
             added.create(HKEY_CURRENT_USER, (below + L"\\B\\Added").c_str(), KEY_READ);
         },
         {L"", L"A", L"B\\Deep"}},
        {"B\\Deep removed",
         [](const std::wstring& below) { registry::delete_key_tree(HKEY_CURRENT_USER, (below + L"\\B\\Deep").c_str()); },
         {L"", L"A"}},
        {"the top's value set", [](const std::wstring& below) {
             registry::set_string_value(HKEY_CURRENT_USER, below.c_str(), L"Top", L"2");
         },
         {L"A", L"B", L"B\\Deep"}},
    };
    for (const auto& row : rows) {
        SetUp();
        const tree_snapshot before = snapshot_exported_tree(key());
        row.write(subkey);
        EXPECT_EQ(expected(read_exported_tree(key(), before)), row.expected) << row.what;
        TearDown();
    }
}

// A key the snapshot did not see (it did not exist, or the snapshot is of another tree) is not
// looked for: nothing is expected against an empty snapshot.
TEST_F(exported_tree_test, NothingIsExpectedWithoutASnapshotOfIt) {
    EXPECT_TRUE(read_exported_tree(key(), tree_snapshot{}).keys.empty());
    const exported_key missing{HKEY_CURRENT_USER, subkey + L"\\Missing", 0};
    const tree_snapshot none = snapshot_exported_tree(missing);
    EXPECT_TRUE(none.written.empty());
    EXPECT_FALSE(none.endless);
}

} // namespace
} // namespace zel::support_fwk
