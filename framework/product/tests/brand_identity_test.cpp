// One brand end to end: this executable's version resource names its product
// (BRAND_TEST_PRODUCT_ID), and the brand, company, subkey and folders follow from it.
#include "framework/product/folders/native_program_folder.h"
#include "framework/product/folders/product_folders.h"
#include "framework/product/folders/product_subkeys.h"
#include "framework/product/identity/image_product_id.h"
#include "framework/product/identity/product_info.h"
#include "framework/product/nimbrel/nimbrel_files.h"
#include "framework/product/tests/product_fixtures.h"

#include "framework/core/exceptions/exceptions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include <shlobj.h>
#include <windows.h>

namespace {

// Compares what the product identity, registry subkey and folder functions answer with one row of
// literal expectations. BRAND_TEST_PRODUCT_ID picks the row at build time, so one executable
// checks one brand. The registry test depends on its order of calls: it asks for folders before
// and after it sets the values, and one of those answers is kept for the life of the process.
struct expected_brand {
    const wchar_t* product_id;
    int32_t brand;
    const wchar_t* company;
    const wchar_t* brand_word;
    const wchar_t* registry_vendor;
    const wchar_t* subkey;
    const wchar_t* product_word;
    const wchar_t* display_name;
};

// Each column is spelled out because none follows safely from another: ostrel-av has the company
// "Ostrel" but the registry vendor "Ostrel Technologies", and velmora-vpn has a subkey ending in
// "Tunnelo" but the product word "Velmora".
constexpr expected_brand brands[] = {
    {L"ostrel-av", 2, L"Ostrel", L"Ostrel", L"Ostrel Technologies", L"SOFTWARE\\Ostrel\\Antivirus", L"Antivirus",
     L"Ostrel Antivirus"},
    {L"velmora-vpn", 1, L"Velmora Software", L"Velmora", L"Velmora Software", L"SOFTWARE\\Velmora Software\\Tunnelo",
     L"Velmora", L"Velmora Antivirus"},
};

const expected_brand& expected() {
    for (const expected_brand& b : brands) {
        if (std::wstring(b.product_id) == BRAND_TEST_PRODUCT_ID) {
            return b;
        }
    }
    // An id without a row ends the test with an exception instead of checking it against another
    // brand's values.
    throw std::logic_error("no expectations for this product id");
}

std::wstring common_app_data() {
    wchar_t folder[MAX_PATH] = {};
    SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, folder);
    return folder;
}

TEST(brand_identity, record_of_the_version_resource) {
    const expected_brand& e = expected();
    // The text from the resource is checked apart from the record built for the product, so a
    // failure shows which of the two is off.
    EXPECT_STREQ(zel::product::read_product_id().text, e.product_id);
    const zel::product::product_info& info = zel::product::get_product_info();
    EXPECT_EQ(info.product_id, e.product_id);
    EXPECT_EQ(info.brand, e.brand);
    EXPECT_EQ(info.company, e.company);
    EXPECT_EQ(info.brand_word, e.brand_word);
    EXPECT_EQ(info.registry_vendor, e.registry_vendor);
    EXPECT_EQ(zel::product::product_word(), e.product_word);
    EXPECT_EQ(zel::product::antivirus_display_name(), e.display_name);
    EXPECT_EQ(zel::rigwell::GetProductRegistrySubkey(info.product_id), e.subkey);
    // Built from the company, not the registry vendor: for ostrel-av it is SOFTWARE\Ostrel.
    EXPECT_EQ(zel::rigwell::GetCompanyRegistrySubkey(), std::wstring(L"SOFTWARE\\") + e.company);
}

TEST(brand_identity, folders_of_the_brand) {
    const expected_brand& e = expected();
    EXPECT_EQ(zel::rigwell::GetCompanyDataDirectory(), common_app_data() + L"\\" + e.company);
    // The last folder is the product word, not the id: for velmora-vpn the path ends in Velmora
    // Software\Persistent Data\Velmora.
    EXPECT_EQ(zel::rigwell::GetPersistentDataDirectory(),
              common_app_data() + L"\\" + e.company + L"\\Persistent Data\\" + e.product_word);
    EXPECT_EQ(zel::nimbrel::get_nimbrel_data_dir(), common_app_data() + L"\\" + e.company + L"\\Nimbrel");
}

TEST(brand_identity, program_and_data_folders_from_the_registry) {
    const expected_brand& e = expected();
    const zel::test_support::registry_fixture key(std::wstring(L"HKLM\\") + e.subkey);
    const std::wstring program = std::wstring(L"C:\\Program Files\\") + e.company + L"\\Brand test";

    // Without a "DataFolder" only the two antivirus ids have a default.
    if (std::wstring(e.product_id) == L"ostrel-av") {
        EXPECT_EQ(zel::rigwell::GetDataDirectory(), common_app_data() + L"\\Ostrel\\Antivirus");
    } else {
        // This must run before "DataFolder" is set below, since the error can only be seen while
        // the value is missing. A call that returns reaches ADD_FAILURE.
        try {
            zel::rigwell::GetDataDirectory();
            ADD_FAILURE() << "no data folder";
        } catch (const zel::exceptions::error& error) {
            EXPECT_EQ(error.code(), 192);
            EXPECT_STREQ(error.what(), "Unable to determine data folder!");
        }
    }
    // The native folder: the ostrel-av process creates it once its program folder is known; the
    // velmora-vpn process asks first, and its failure stays for the process.
    const auto native = [] {
        // Folder and failure both become one string, so that a kept failure can be compared like a
        // folder: code 192 gives "192 " and then the message.
        try {
            return zel::rigwell::GetProgramDirectoryNative();
        } catch (const zel::exceptions::error& error) {
            return std::to_wstring(error.code()) + L" " + std::wstring(error.what(), error.what() + strlen(error.what()));
        }
    };
    const bool ask_native_first = std::wstring(e.product_id) == L"velmora-vpn";
    // Asked before "ProgramFolder" is set; after that the first creation would find the folder and
    // there would be no failure to keep.
    const std::wstring first_answer = ask_native_first ? native() : L"";
    ASSERT_TRUE(key.set(L"ProgramFolder", program, 32));
    ASSERT_TRUE(key.set(L"DataFolder", L"D:\\Brand data", 64));
    EXPECT_EQ(zel::rigwell::GetProgramDirectory(), program);
    // The default or the error seen above was not kept: the same call now answers from the
    // registry.
    EXPECT_EQ(zel::rigwell::GetDataDirectory(), L"D:\\Brand data");
    if (ask_native_first) {
        EXPECT_EQ(first_answer, L"192 Unable to determine program folder of product 'velmora-vpn'!");
        // GetProgramDirectory has just answered with the folder, yet the native one still gives
        // its first failure.
        EXPECT_EQ(native(), first_answer) << "kept from the first creation";
    } else {
        // Nothing in this test asked for the native folder earlier in an ostrel-av process, so its
        // creation sees the value just set.
        EXPECT_EQ(native(), program + L"\\x86") << "a 64-bit system";
        EXPECT_EQ(native(), program + L"\\x86");
    }
}

} // namespace
