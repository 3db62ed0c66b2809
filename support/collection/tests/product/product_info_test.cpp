// product_info_test.cpp: "av-microupdates.txt" from the product key's list (its lines, the
// empty list, the packed file) and the "Velmora info" folder with its "Edition" leaf.
#include "support/collection/product/micro_updates.h"
#include "support/collection/product/product_info_job.h"
#include "support/collection/product/filetime_text.h"

#include "framework/core/registry/registry.h"
#include "framework/core/registry/registry_key.h"
#include "framework/core/tests/log_test_support.h"
#include "framework/core/text/string_conversion.h"
#include "framework/product/folders/product_subkeys.h"
#include "framework/product/identity/product_info.h"
#include "framework/product/setup_info/setup_info.h"
#include "support/collection/package/package_files.h"
#include "support/collection/report/report_folder.h"
#include "support/collection/report/report_leaf.h"
#include "support/collection/tests/log/support_log_capture.h"
#include "support/collection/tests/machine_state_turn.h"
#include "support/collection/tests/package_recorder.h"

#include <gtest/gtest.h>

namespace zel::support_fwk {
namespace {

// Follows two collection jobs from the machine's state to their output: the micro update list,
// read from the registry and packed as a text file, and the edition, put into the report tree as a
// leaf. The list tests first take the machine's turn, because the registry value belongs to the
// whole machine. They then plant a value, point the package at a temporary folder, set up a
// recorder and run the job. The helper objects undo their changes in their destructors, in reverse
// order, so the turn is given up last. The edition tests build a report folder in memory and look
// at its nodes.
TEST(MicroUpdatesTest, LinesHoldTheEntryAndTheDateOfAValidTime) {
    // Made with the same conversion functions, so the expected text holds whatever time zone or
    // date format they use.
    const std::string date = to_narrow(support::filetime_to_text(support::time_t_to_filetime(1700000000)));
    ASSERT_FALSE(date.empty());
    // Just mu1 gains a date. The others come out as they went in, each with its own CR LF: no "=",
    // no number, an empty value, and a second "=". mu3 does hold a number, but one too large for
    // 32 bits, and it stays undated as well.
    EXPECT_EQ(micro_updates_text({L"mu1=1700000000", L"bad", L"mu2=abc", L"mu3=99999999999", L"mu4=", L"a=b=1"}),
              "mu1=1700000000 : " + date + "\r\nbad\r\nmu2=abc\r\nmu3=99999999999\r\nmu4=\r\na=b=1\r\n");
    EXPECT_EQ(micro_updates_text({}), "");
    // An empty entry gives no line at all, not a bare CR LF.
    EXPECT_EQ(micro_updates_text({L""}), "");
}

// The running product's key (default view) with a "MicroUpdates" list, restored afterwards.
class micro_updates_value {
public:
    // Builds the REG_MULTI_SZ layout: a null character after each entry and one more to close the
    // list. "mu1=1700000000" and "bad" take 14 + 1 + 3 + 1 + 1 = 20 characters, or 40 bytes. An
    // empty list is the closing null alone.
    explicit micro_updates_value(const std::vector<std::wstring>& entries) : micro_updates_value(REG_MULTI_SZ, [&] {
        std::wstring multi;
        for (const std::wstring& entry : entries) {
            multi += entry + L'\0';
        }
        return multi + L'\0';
    }()) {}

    // The value as the given type, holding the text's characters as they are.
    micro_updates_value(DWORD type, const std::wstring& data)
        : subkey_(rigwell::GetProductRegistrySubkey(product::get_product_info().product_id)) {
        // Has to be asked before create(), which makes a missing key; asked later, the answer
        // would be that it was there, and the destructor would leave the key behind.
        made_ = !registry::value_exists(HKEY_LOCAL_MACHINE, subkey_.c_str(), nullptr);
        // The old value is kept as raw bytes with its type, so it can go back as it was even if it
        // is not a list.
        had_ = registry::get_raw_value(HKEY_LOCAL_MACHINE, subkey_.c_str(), L"MicroUpdates", old_, old_type_);
        EXPECT_EQ(key_.create(HKEY_LOCAL_MACHINE, subkey_.c_str(), KEY_SET_VALUE), ERROR_SUCCESS);
        // The size counts the characters given and adds no terminator, so a caller passing its own
        // text has to include one.
        RegSetValueExW(key_.get(), L"MicroUpdates", 0, type, reinterpret_cast<const BYTE*>(data.data()),
                       static_cast<DWORD>(data.size() * sizeof(wchar_t)));
    }
    // Puts the old value back, or removes the planted one if there was none before. The key itself
    // goes when this object made it.
    ~micro_updates_value() {
        if (had_) {
            RegSetValueExW(key_.get(), L"MicroUpdates", 0, old_type_, old_.data(), static_cast<DWORD>(old_.size()));
        } else {
            RegDeleteValueW(key_.get(), L"MicroUpdates");
        }
        // Closed before the tree is deleted, because Windows keeps a deleted key around until its
        // last handle is closed.
        key_.reset();
        if (made_) {
            registry::delete_key_tree(HKEY_LOCAL_MACHINE, subkey_.c_str());
        }
    }
    // The key stays, without the value.
    void remove() { RegDeleteValueW(key_.get(), L"MicroUpdates"); }

    // Two copies would each undo the same change, the second on a key that may already be gone.
    micro_updates_value(const micro_updates_value&) = delete;
    micro_updates_value& operator=(const micro_updates_value&) = delete;

private:
    std::wstring subkey_;
    registry::unique_key key_;
    bool made_ = false;
    bool had_ = false;
    std::vector<uint8_t> old_;
    DWORD old_type_ = REG_MULTI_SZ;
};

// The package's temporary folder for the test, forgotten again.
class package_temp_folder_scope {
public:
    package_temp_folder_scope() { set_package_temp_folder(folder_.path()); }
    // This body runs before folder_ is destroyed, so the package lets go of the path while the
    // folder object still exists.
    ~package_temp_folder_scope() { set_package_temp_folder(L""); }
    const test_support::temp_folder& folder() const { return folder_; }

private:
    test_support::temp_folder folder_;
};

TEST(MicroUpdatesTest, ListIsPackedAsAvMicroupdatesTxt) {
    const collection_test::machine_state_turn turn;
    // Without the turn the test ends here, before it touches the machine's key.
    ASSERT_TRUE(turn.held());
    const micro_updates_value list({L"mu1=1700000000", L"bad"});
    const package_temp_folder_scope temp;
    // The recorder is given true in the one test that looks at a packed file's content.
    const collection_test::package_recorder package(true);
    GetVelmoraMicroupdates();
    const std::vector<collection_test::packed_file> files = package.files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].archive_name, L"av-microupdates.txt");
    EXPECT_TRUE(files[0].copy_first);
    EXPECT_EQ(files[0].content, micro_updates_text({L"mu1=1700000000", L"bad"}));
    // The comparison above uses the job's own formatter, so it would also hold if no date were
    // added; this line checks that the separator before the date is there.
    EXPECT_EQ(files[0].content.rfind("mu1=1700000000 : ", 0), 0u);
    // The text file is written in the temporary folder to be packed and must not stay there
    // afterwards.
    EXPECT_TRUE(temp.folder().names().empty());
}

TEST(MicroUpdatesTest, EmptyListWritesNoFile) {
    const collection_test::machine_state_turn turn;
    ASSERT_TRUE(turn.held());
    // The value exists and holds no entries, which is a different case from a missing value.
    const micro_updates_value list({});
    const package_temp_folder_scope temp;
    const collection_test::package_recorder package;
    GetVelmoraMicroupdates();
    EXPECT_TRUE(package.archive_names().empty());
    EXPECT_TRUE(temp.folder().names().empty());
}

// A list the job cannot read leaves a line with the reading's code, and no file; a missing list
// is no failure and leaves none.
TEST(MicroUpdatesTest, AListOfAnotherTypeIsLoggedWithItsCode) {
    const collection_test::machine_state_turn turn;
    ASSERT_TRUE(turn.held());
    const package_temp_folder_scope temp;
    const collection_test::package_recorder package;
    const collection_test::support_log_capture log;
    // The characters are stored as they are, so the text brings its own terminator.
    micro_updates_value list(REG_SZ, std::wstring(L"mu1=1700000000") + L'\0');
    GetVelmoraMicroupdates();
    EXPECT_TRUE(package.archive_names().empty());
    // 13 is the Win32 code ERROR_INVALID_DATA: the value is there, but it is not a list.
    EXPECT_NE(log.text().find("GetVelmoraMicroupdates failed [error: 13]."), std::string::npos) << log.text();

    // Comparing the whole log before and after catches any new line, whatever its wording.
    const std::string before_missing = log.text();
    list.remove();
    GetVelmoraMicroupdates();
    EXPECT_EQ(log.text(), before_missing);
    EXPECT_TRUE(package.archive_names().empty());
    EXPECT_TRUE(temp.folder().names().empty());
}

// Puts the number into the name, so the expected text can be rebuilt from the setup record.
std::wstring test_edition_name(int32_t edition_id) {
    return L"Velmora Edition " + std::to_wstring(edition_id);
}

TEST(VelmoraInfoTest, FolderHoldsTheEditionLeaf) {
    set_edition_namer(&test_edition_name);
    cFolder item;
    velmoraInfo(&item);
    // Reset before the first assertion. A failing ASSERT leaves the test at once, and a namer
    // still set would break the test that counts on having none.
    set_edition_namer(nullptr);

    SetupInfo record;
    record.load();
    const std::wstring expected = test_edition_name(record.edition);
    // A new folder starts at -1, so 0 shows that the job set the status.
    EXPECT_EQ(item.status(), 0);
    ASSERT_EQ(item.childCount(), 1u);
    const cNode* info = item.child(0);
    EXPECT_EQ(info->kind(), 2);
    EXPECT_STREQ(info->shortDesc(), L"Velmora info");
    ASSERT_EQ(info->childCount(), 1u);
    const auto* edition = dynamic_cast<const cLeaf*>(info->child(0));
    ASSERT_NE(edition, nullptr);
    EXPECT_STREQ(edition->shortDesc(), L"Edition");
    EXPECT_EQ(edition->valueType(), cLeaf::text_value);
    // Sizes are in bytes and include the terminator: "Velmora Edition 1" has 17 characters and
    // takes (17 + 1) * 2 = 36.
    EXPECT_EQ(edition->valueSize(), (expected.size() + 1) * sizeof(wchar_t));
    EXPECT_STREQ(reinterpret_cast<const wchar_t*>(edition->value()->data()), expected.c_str());
}

TEST(VelmoraInfoTest, WithoutNamerTheEditionIsEmptyText) {
    cFolder item;
    velmoraInfo(&item);
    ASSERT_EQ(item.childCount(), 1u);
    const auto* edition = dynamic_cast<const cLeaf*>(item.child(0)->child(0));
    ASSERT_NE(edition, nullptr);
    EXPECT_EQ(edition->valueType(), cLeaf::text_value);
    // Empty text is still a value: its terminator alone takes two bytes.
    EXPECT_EQ(edition->valueSize(), sizeof(wchar_t));
}

} // namespace
} // namespace zel::support_fwk
