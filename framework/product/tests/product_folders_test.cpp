// Product folders: the order of the registry views, fixtures written in each view, the failures
// and the folders built from the running identity (velmora-av, brand 1).
#include "framework/product/folders/native_program_folder.h"
#include "framework/product/folders/product_folders.h"
#include "framework/product/tests/product_fixtures.h"

#include "framework/core/exceptions/exceptions.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include <shlobj.h>
#include <windows.h>

namespace {

using zel::test_support::registry_fixture;

// A failed lookup is reported here, and not only later as a puzzling difference between two paths.
std::wstring common_app_data() {
    wchar_t folder[MAX_PATH] = {};
    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, folder), S_OK);
    return folder;
}

TEST(product_folders, views_are_asked_default_then_64_then_32) {
    struct row {
        const char* name;
        std::set<REGSAM> holding; // the views that have the value
        std::vector<REGSAM> asked;
        const wchar_t* expected; // null: not found
    };
    // The strings name the view by its flag: KEY_WOW64_64KEY is 0x100, or 256, and KEY_WOW64_32KEY
    // is 0x200, or 512. Each asked list ends at the first view that has the value, so the rows
    // check the order and also that no further view is asked after a hit.
    const row rows[] = {
        {"default view", {0, KEY_WOW64_64KEY}, {0}, L"view 0"},
        {"64-bit view only", {KEY_WOW64_64KEY}, {0, KEY_WOW64_64KEY}, L"view 256"},
        {"32-bit view only", {KEY_WOW64_32KEY}, {0, KEY_WOW64_64KEY, KEY_WOW64_32KEY}, L"view 512"},
        {"64-bit before 32-bit", {KEY_WOW64_64KEY, KEY_WOW64_32KEY}, {0, KEY_WOW64_64KEY}, L"view 256"},
        {"no view", {}, {0, KEY_WOW64_64KEY, KEY_WOW64_32KEY}, nullptr},
    };
    for (const row& r : rows) {
        std::vector<REGSAM> asked;
        // The lambda stands in for the registry, so the order can be tested without writing keys
        // and whatever the bitness of the test program.
        const auto value = zel::rigwell::detail::read_folder_value(
            L"SOFTWARE\\Ostrel\\Antivirus", L"DataFolder",
            [&](HKEY root, const wchar_t* subkey, const wchar_t* name, std::wstring& out, REGSAM view) {
                EXPECT_EQ(root, HKEY_LOCAL_MACHINE);
                EXPECT_STREQ(subkey, L"SOFTWARE\\Ostrel\\Antivirus");
                EXPECT_STREQ(name, L"DataFolder");
                asked.push_back(view);
                // The text is filled in even when the view is about to answer no. The row without
                // a view thereby shows that such text is not handed on as a result.
                out = L"view " + std::to_wstring(view);
                // The answer comes from the row's set, where 0 stands for the default view.
                return r.holding.count(view) != 0;
            });
        EXPECT_EQ(asked, r.asked) << r.name;
        // A null pointer means that nothing may be found, which differs from finding an empty
        // text.
        if (r.expected) {
            EXPECT_EQ(value, std::wstring(r.expected)) << r.name;
        } else {
            EXPECT_FALSE(value) << r.name;
        }
    }
}

TEST(product_folders, values_written_in_either_view_are_found) {
    // One key, with each value in a different view. The data folder is missing in the default
    // 32-bit view and is found only when the 64-bit view is asked next.
    const registry_fixture key(L"HKLM\\SOFTWARE\\Velmora Software\\Wattlyn");
    ASSERT_TRUE(key.set(L"DataFolder", L"C:\\Wattlyn data 64", 64));
    ASSERT_TRUE(key.set(L"ProgramFolder", L"C:\\Wattlyn program 32", 32));
    EXPECT_EQ(zel::rigwell::GetProductDataDirectory(L"velmora-wt"), L"C:\\Wattlyn data 64");
    EXPECT_EQ(zel::rigwell::GetProductProgramDirectory(L"velmora-wt"), L"C:\\Wattlyn program 32");
    // Both views: this 32-bit program's default view is the 32-bit one, asked first.
    ASSERT_TRUE(key.set(L"DataFolder", L"C:\\Wattlyn data 32", 32));
    // The 64-bit value from above is still there, so this result shows that the first view asked
    // wins, not that the other one has gone.
    EXPECT_EQ(zel::rigwell::GetProductDataDirectory(L"velmora-wt"), L"C:\\Wattlyn data 32");
}

TEST(product_folders, missing_folders_are_errors) {
    const registry_fixture key(L"HKLM\\SOFTWARE\\Velmora Software\\Revvix");
    // An unrelated value makes the key itself exist, so both calls fail on the missing value and
    // not on a missing key.
    ASSERT_TRUE(key.set(L"Other", L"x", 32));
    struct row {
        std::wstring (*get)(const std::wstring&);
        const char* expected;
    };
    // Both failures carry the same code, 192, and differ only in their text. Just the program
    // folder's message names the product.
    const row rows[] = {
        {&zel::rigwell::GetProductDataDirectory, "Unable to determine data folder!"},
        {&zel::rigwell::GetProductProgramDirectory, "Unable to determine program folder of product 'velmora-rx'!"},
    };
    for (const row& r : rows) {
        try {
            r.get(L"velmora-rx");
            // Reached only when the call returns without an exception; the expected message tells
            // which of the two it was.
            ADD_FAILURE() << r.expected;
        } catch (const zel::exceptions::error& e) {
            EXPECT_EQ(e.code(), 192);
            EXPECT_STREQ(e.what(), r.expected);
        }
    }
    // No fixture is set up for this id, and only the type of the exception is checked.
    EXPECT_THROW(zel::rigwell::GetProductDataDirectory(L"velmora-xx"), zel::exceptions::fatal);
}

TEST(product_folders, company_and_persistent_data_of_the_running_brand) {
    EXPECT_EQ(zel::rigwell::GetCompanyDataDirectory(), common_app_data() + L"\\Velmora Software");
    // The persistent folder lies below the company folder and ends in the brand's short word,
    // Velmora, not in the company name.
    EXPECT_EQ(zel::rigwell::GetPersistentDataDirectory(),
              common_app_data() + L"\\Velmora Software\\Persistent Data\\Velmora");
}

TEST(product_folders, native_program_folder_by_system) {
    // The flag alone decides: true appends \x86 to the folder, false returns it unchanged. Neither
    // case needs the folder to exist on the test machine.
    EXPECT_EQ(zel::rigwell::native_program_folder(L"C:\\Program Files\\Ostrel\\Antivirus", true),
              L"C:\\Program Files\\Ostrel\\Antivirus\\x86");
    EXPECT_EQ(zel::rigwell::native_program_folder(L"C:\\Program Files\\Ostrel\\Antivirus", false),
              L"C:\\Program Files\\Ostrel\\Antivirus");
    // An empty "ProgramFolder" names no folder: nor does its native one ("\\x86" would be a folder
    // of the current drive).
    EXPECT_EQ(zel::rigwell::native_program_folder(L"", true), L"");
    // Without the suffix an empty path simply stays empty, so both settings agree on "no folder".
    EXPECT_EQ(zel::rigwell::native_program_folder(L"", false), L"");
}

} // namespace
