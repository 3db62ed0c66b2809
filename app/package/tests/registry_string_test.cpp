// registry_string_test.cpp: text values, other types, long values and missing keys.
#include "app/package/registry_string.h"

#include "framework/core/registry/registry.h"
#include "framework/core/registry/registry_key.h"

#include <gtest/gtest.h>

#include <string>

namespace zel::app {
namespace {

// Checks read_registry_string against real values under HKEY_LOCAL_MACHINE, so the process needs
// write access there. The fixture creates a key and fills it before the test, then removes the
// whole tree afterwards. The test walks a table of key, value and buffer combinations and compares
// the returned code, and on success the text as well.
constexpr wchar_t subkey[] = L"SOFTWARE\\CaseloomTests\\RegistryString";

class registry_string_fixture : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(key_.create(HKEY_LOCAL_MACHINE, subkey, KEY_SET_VALUE), ERROR_SUCCESS);
        set(L"text", REG_SZ, L"C:\\Program Files\\Velmora");
        set(L"expand", REG_EXPAND_SZ, L"%SystemRoot%\\Minidump");
        set(L"long", REG_SZ, std::wstring(300, L'x'));
        set(L"fits", REG_SZ, std::wstring(259, L'y'));
        const DWORD number = 5;
        RegSetValueExW(key_.get(), L"number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
    }
    void TearDown() override {
        // The handle is closed before the tree goes; deleting the parent key takes the test's
        // subkey with it.
        key_.reset();
        registry::delete_key_tree(HKEY_LOCAL_MACHINE, L"SOFTWARE\\CaseloomTests");
    }

    void set(const wchar_t* name, DWORD type, const std::wstring& value) {
        // The size is in bytes and counts the terminating null: 259 characters give (259 + 1) * 2
        // = 520 bytes.
        RegSetValueExW(key_.get(), name, 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    }

    registry::unique_key key_;
};

TEST_F(registry_string_fixture, ReadsTextsAndReportsEveryOtherCase) {
    const struct {
        const wchar_t* subkey;
        const wchar_t* value;
        // False passes a null pointer in place of the buffer.
        bool buffer;
        uint32_t code;
        std::wstring text;
    } rows[] = {
        {subkey, L"text", true, 0, L"C:\\Program Files\\Velmora"},
        {subkey, L"expand", true, 0, L"%SystemRoot%\\Minidump"},
        {subkey, L"fits", true, 0, std::wstring(259, L'y')},
        {subkey, L"long", true, ERROR_MORE_DATA, L""},
        {subkey, L"number", true, ERROR_DATATYPE_MISMATCH, L""},
        {subkey, L"missing", true, ERROR_FILE_NOT_FOUND, L""},
        {L"SOFTWARE\\CaseloomTests\\NoSuchKey", L"text", true, ERROR_FILE_NOT_FOUND, L""},
        {subkey, L"text", false, ERROR_NOT_ENOUGH_MEMORY, L""},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        // A fresh zeroed buffer for each row keeps text from an earlier row from passing as this
        // row's result.
        wchar_t buffer[registry_string_capacity] = {};
        EXPECT_EQ(read_registry_string(rows[i].subkey, rows[i].value, rows[i].buffer ? buffer : nullptr),
                  rows[i].code)
            << "row " << i;
        if (rows[i].code == 0) {
            EXPECT_EQ(std::wstring(buffer), rows[i].text) << "row " << i;
        }
    }
}

} // namespace
} // namespace zel::app
