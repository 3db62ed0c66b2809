// The product subkey table, the company subkey and the throwing registry open.
#include "framework/product/folders/open_key.h"
#include "framework/product/folders/product_subkeys.h"

#include "framework/core/exceptions/exceptions.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The whole id is looked up here, not just its brand part: "velmora-av" ends in the brand word but
// "ostrel-av" in "Antivirus". The nimbrel ids are the ones that live below SYSTEM\Software instead
// of SOFTWARE.
TEST(product_subkeys, table_of_product_ids) {
    struct row {
        const wchar_t* id;
        const wchar_t* subkey;
    };
    const row rows[] = {
        {L"velmora-av", L"SOFTWARE\\Velmora Software\\Velmora"},
        {L"ostrel-av", L"SOFTWARE\\Ostrel\\Antivirus"},
        {L"velmora-vpn", L"SOFTWARE\\Velmora Software\\Tunnelo"},
        {L"ostrel-vpn", L"SOFTWARE\\Ostrel\\Passway"},
        {L"drovane-vpn", L"SOFTWARE\\Drovane\\NKW! Pro VPN"},
        {L"velmora-wt", L"SOFTWARE\\Velmora Software\\Wattlyn"},
        {L"ostrel-wt", L"SOFTWARE\\Ostrel\\Wattlyn"},
        {L"velmora-rx", L"SOFTWARE\\Velmora Software\\Revvix"},
        {L"ostrel-rx", L"SOFTWARE\\Ostrel\\Revvix"},
        {L"velmora-lw", L"SOFTWARE\\Velmora Software\\Leakwarden"},
        {L"ostrel-lw", L"SOFTWARE\\Ostrel\\Leakwarden"},
        {L"velmora-pt", L"SOFTWARE\\Velmora Software\\Patchory"},
        {L"ostrel-pt", L"SOFTWARE\\Ostrel\\Patchory"},
        {L"velmora-nimbrel", L"SYSTEM\\Software\\Velmora Software\\Nimbrel"},
        {L"ostrel-nimbrel", L"SYSTEM\\Software\\Ostrel\\Nimbrel"},
        {L"drovane-nimbrel", L"SYSTEM\\Software\\Drovane\\Nimbrel"},
    };
    for (const row& r : rows) {
        EXPECT_EQ(zel::rigwell::product_registry_subkey(r.id), r.subkey) << r.id;
    }
}

// Only exact ids count, so a capital letter or a trailing space is enough to fail. "maltrope-av"
// fails too, although deduce_brand knows it as brand 4: a brand does not imply an entry in this
// table.
TEST(product_subkeys, unknown_ids_are_fatal) {
    for (const wchar_t* id : {L"velmora-xx", L"Velmora-av", L"velmora-av ", L"", L"maltrope-av"}) {
        try {
            zel::rigwell::product_registry_subkey(id);
            ADD_FAILURE() << "no error";
        } catch (const zel::exceptions::fatal& e) {
            EXPECT_EQ(e.code(), 192);
            const std::wstring expected = std::wstring(L"Unable to determine registry subkey for product '") + id + L"'!";
            EXPECT_EQ(e.what(), std::string(expected.begin(), expected.end()));
        }
    }
}

TEST(product_subkeys, kept_per_product_and_company) {
    const std::wstring& first = zel::rigwell::GetProductRegistrySubkey(L"velmora-av");
    EXPECT_EQ(first, L"SOFTWARE\\Velmora Software\\Velmora");
    // The function returns a reference to a kept string, so the same id must give the same
    // address.
    EXPECT_EQ(&zel::rigwell::GetProductRegistrySubkey(L"velmora-av"), &first) << "the first call's subkey";
    EXPECT_EQ(zel::rigwell::GetProductRegistrySubkey(L"ostrel-vpn"), L"SOFTWARE\\Ostrel\\Passway")
        << "another id never gets the first id's subkey";
    EXPECT_THROW(zel::rigwell::GetProductRegistrySubkey(L"velmora-xx"), zel::exceptions::fatal);
    // The second call must throw like the first. If the failed lookup had stored an empty entry,
    // this one would return it quietly.
    EXPECT_THROW(zel::rigwell::GetProductRegistrySubkey(L"velmora-xx"), zel::exceptions::fatal) << "nothing kept";
    // No id is passed: the company is that of this executable, whose product id is velmora-av.
    EXPECT_EQ(zel::rigwell::GetCompanyRegistrySubkey(), L"SOFTWARE\\Velmora Software");
}

TEST(open_key, opens_or_names_the_key_it_could_not_open) {
    zel::registry::unique_key key;
    // SOFTWARE\Microsoft exists on Windows machines, and KEY_READ is granted without administrator
    // rights, so the good case needs no fixture.
    zel::registry::open_key(false, L"SOFTWARE\\Microsoft", KEY_READ, key);
    EXPECT_NE(key.get(), nullptr);
    struct row {
        bool current_user;
        const char* expected;
    };
    // The message names the root by its handle value: 0x80000002 is HKEY_LOCAL_MACHINE, chosen by
    // false, and 0x80000001 is HKEY_CURRENT_USER, chosen by true.
    const row rows[] = {
        {false, "Unable to open registry key '0x80000002\\SOFTWARE\\Caseloom missing key'!"},
        {true, "Unable to open registry key '0x80000001\\SOFTWARE\\Caseloom missing key'!"},
    };
    for (const row& r : rows) {
        try {
            zel::registry::open_key(r.current_user, L"SOFTWARE\\Caseloom missing key", KEY_READ, key);
            ADD_FAILURE() << "no error";
        } catch (const zel::exceptions::error& e) {
            // The code is the Win32 result of the open, and the type caught is error, unlike the
            // fatal with code 192 that the subkey lookups throw.
            EXPECT_EQ(e.code(), ERROR_FILE_NOT_FOUND);
            EXPECT_STREQ(e.what(), r.expected);
        }
    }
}

} // namespace
