// registry_test.cpp: the registry functions against real keys, with reg.exe as the witness.
#include "framework/core/registry/registry.h"

#include "framework/core/registry/registry_key.h"
#include "framework/core/text/string_conversion.h"
#include "framework/core/tests/reg_tool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using zel::test_support::reg_key_exists;
using zel::test_support::reg_query_value;

// Tests the registry functions on real keys under one test root. A test usually stores exact bytes
// with write_raw, calls a function, then compares the result, the out parameter and the last
// error; reg.exe confirms some results independently. The last error is set to this sentinel
// before a call, so a 0 afterwards shows that the function cleared it and did not just leave it
// alone. The fixture removes the root before and after each test, so no test may rely on keys from
// another.
constexpr DWORD sentinel_error = 0xDEADBEEF;
constexpr const wchar_t* test_root = L"Software\\CaseloomTest";
constexpr const wchar_t* values_key = L"Software\\CaseloomTest\\Values";
constexpr const wchar_t* values_key_path = L"HKCU\\Software\\CaseloomTest\\Values";
constexpr const wchar_t* current_version = L"Software\\Microsoft\\Windows\\CurrentVersion";

// Copies the bytes as they lie in memory, which on Windows is little-endian: the DWORD 5 becomes
// 5, 0, 0, 0.
std::vector<uint8_t> bytes_of(const void* data, std::size_t size) {
    const auto* first = static_cast<const uint8_t*>(data);
    return std::vector<uint8_t>(first, first + size);
}

// Adds no terminator: L"abc" gives 6 bytes. A test that wants a stored null puts it in the string,
// as std::wstring(L"abc", 4) does for 8 bytes.
std::vector<uint8_t> wide_bytes(const std::wstring& text) {
    return bytes_of(text.data(), text.size() * sizeof(wchar_t));
}

// Writes a value exactly as given, bypassing the functions under test.
void write_raw(const wchar_t* name, DWORD type, const std::vector<uint8_t>& bytes) {
    // A failed ASSERT leaves only this helper. The calling test goes on with the failure recorded,
    // so later mismatches in it may just follow from the missing value.
    zel::registry::unique_key key;
    ASSERT_EQ(key.create(HKEY_CURRENT_USER, values_key, KEY_SET_VALUE), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key.get(), name, 0, type, bytes.data(), static_cast<DWORD>(bytes.size())), ERROR_SUCCESS)
        << zel::to_narrow(name);
}

// Asks the system for the expansion, so the expected text fits whatever Windows folder the machine
// has.
std::wstring expanded(const wchar_t* text) {
    wchar_t buffer[MAX_PATH] = {};
    ExpandEnvironmentStringsW(text, buffer, MAX_PATH);
    return buffer;
}

// Each test starts and ends without the test keys, in both views.
class registry_test : public testing::Test {
protected:
    void SetUp() override { remove_test_keys(); }
    void TearDown() override { remove_test_keys(); }

    // HKLM\Software is stored separately for each view and needs two deletions, while
    // HKCU\Software is shared and needs one. The results are ignored because a missing tree, the
    // usual case, makes delete_key_tree return false.
    static void remove_test_keys() {
        zel::registry::delete_key_tree(HKEY_CURRENT_USER, test_root);
        zel::registry::delete_key_tree(HKEY_LOCAL_MACHINE, test_root, KEY_WOW64_64KEY);
        zel::registry::delete_key_tree(HKEY_LOCAL_MACHINE, test_root, KEY_WOW64_32KEY);
    }
};

// ProgramFilesDir exists in both views with different data, so a read that lost its view flag
// would return the other folder and fail the row.
TEST_F(registry_test, program_files_folder_of_each_view_agrees_with_reg_exe) {
    struct row {
        REGSAM view;
        const wchar_t* reg_switch;
        std::wstring expected;
    };
    // The expected paths assume Windows on drive C:, and the row without a view flag holds only
    // when the test is built as a 32-bit program.
    const row rows[] = {
        {KEY_WOW64_64KEY, L"/reg:64", L"C:\\Program Files"},
        {KEY_WOW64_32KEY, L"/reg:32", L"C:\\Program Files (x86)"},
        {0, L"/reg:32", L"C:\\Program Files (x86)"}, // a 32-bit process sees the 32-bit view by default
    };
    for (const row& r : rows) {
        std::wstring value = L"unchanged";
        SetLastError(sentinel_error);
        ASSERT_TRUE(zel::registry::get_string_value(HKEY_LOCAL_MACHINE, current_version, L"ProgramFilesDir", value,
                                                    r.view))
            << r.view;
        EXPECT_EQ(GetLastError(), 0u) << r.view;
        EXPECT_EQ(value, r.expected) << r.view;
        const auto witness =
            reg_query_value(std::wstring(L"HKLM\\") + current_version, L"ProgramFilesDir", r.reg_switch);
        // Must be an ASSERT: the next lines dereference the optional.
        ASSERT_TRUE(witness.has_value()) << r.view;
        EXPECT_EQ(witness->type, "REG_SZ");
        EXPECT_EQ(zel::to_wide(witness->data), value) << r.view;
    }
}

// Writes a marker through one view, then looks for it through both, with reg.exe and with
// value_exists. The write, the lookup and the deletion must all honour the same view flag.
TEST_F(registry_test, written_value_lands_in_its_own_view_and_is_deleted_there) {
    struct row {
        REGSAM view;
        REGSAM other_view;
        const wchar_t* reg_switch;
        const wchar_t* other_switch;
    };
    const row rows[] = {
        {KEY_WOW64_64KEY, KEY_WOW64_32KEY, L"/reg:64", L"/reg:32"},
        {KEY_WOW64_32KEY, KEY_WOW64_64KEY, L"/reg:32", L"/reg:64"},
    };
    // The same key in two spellings: reg.exe wants the root in the path, the functions take it as
    // a separate handle.
    const std::wstring key_path = std::wstring(L"HKLM\\") + test_root + L"\\Views";
    const std::wstring subkey = std::wstring(test_root) + L"\\Views";
    for (const row& r : rows) {
        const std::wstring marker = L"written in " + std::wstring(r.reg_switch);
        SetLastError(sentinel_error);
        ASSERT_TRUE(zel::registry::set_string_value(HKEY_LOCAL_MACHINE, subkey.c_str(), L"Marker", marker, r.view));
        EXPECT_EQ(GetLastError(), 0u);

        const auto witness = reg_query_value(key_path, L"Marker", r.reg_switch);
        ASSERT_TRUE(witness.has_value()) << r.view;
        EXPECT_EQ(zel::to_wide(witness->data), marker);
        EXPECT_FALSE(reg_key_exists(key_path, r.other_switch)) << r.view;
        EXPECT_TRUE(zel::registry::value_exists(HKEY_LOCAL_MACHINE, subkey.c_str(), L"Marker", r.view));
        // The whole key is missing in the other view, yet the last error is 0: for value_exists
        // absence is an answer, not a failure.
        EXPECT_FALSE(zel::registry::value_exists(HKEY_LOCAL_MACHINE, subkey.c_str(), L"Marker", r.other_view));
        EXPECT_EQ(GetLastError(), 0u);

        // Also prepares the next row. If the 64-bit key stayed, the second row would find it in
        // its other view and fail.
        ASSERT_TRUE(zel::registry::delete_key_tree(HKEY_LOCAL_MACHINE, test_root, r.view));
        EXPECT_FALSE(reg_key_exists(key_path, r.reg_switch)) << r.view;
    }
}

// The registry stores string bytes as given, terminated or not, so the reader has to cope with
// each form. All values are written first and then read back in a second pass.
TEST_F(registry_test, string_values_by_stored_form) {
    const std::wstring percent_text = L"%SystemRoot%\\x";
    struct row {
        const wchar_t* name;
        DWORD type;
        std::vector<uint8_t> bytes;
        bool succeeds;
        DWORD error;
        std::wstring expected;
    };
    // Reading stops at the first null: the 12 bytes of "ab", null, "cd", null give "ab". Three
    // bytes are not a whole number of two-byte characters and are refused as ERROR_INVALID_DATA.
    // Percent signs are expanded for REG_EXPAND_SZ only; the same text stored as REG_SZ comes back
    // as written.
    const row rows[] = {
        {L"sz_without_nul", REG_SZ, wide_bytes(L"abc"), true, 0, L"abc"},
        {L"sz_with_nul", REG_SZ, wide_bytes(std::wstring(L"abc", 4)), true, 0, L"abc"},
        {L"sz_embedded_nul", REG_SZ, wide_bytes(std::wstring(L"ab\0cd\0", 6)), true, 0, L"ab"},
        {L"sz_empty", REG_SZ, {}, true, 0, L""},
        {L"sz_three_bytes", REG_SZ, {'a', 0, 'b'}, false, ERROR_INVALID_DATA, L""},
        {L"expand_sz", REG_EXPAND_SZ, wide_bytes(percent_text + L'\0'), true, 0, expanded(percent_text.c_str())},
        {L"sz_with_percent", REG_SZ, wide_bytes(percent_text + L'\0'), true, 0, percent_text},
        {L"binary_as_string", REG_BINARY, wide_bytes(L"abc"), false, ERROR_INVALID_DATA, L""},
        {L"dword_as_string", REG_DWORD, {1, 0, 0, 0}, false, ERROR_INVALID_DATA, L""},
    };
    for (const row& r : rows) {
        write_raw(r.name, r.type, r.bytes);
    }
    // Shows that the variable really expands here. Otherwise the expand_sz row would also pass for
    // a function that returned the text untouched.
    EXPECT_EQ(expanded(percent_text.c_str()).find(L'%'), std::wstring::npos);
    for (const row& r : rows) {
        std::wstring value = L"unchanged";
        SetLastError(sentinel_error);
        EXPECT_EQ(zel::registry::get_string_value(HKEY_CURRENT_USER, values_key, r.name, value), r.succeeds)
            << zel::to_narrow(r.name);
        EXPECT_EQ(GetLastError(), r.error) << zel::to_narrow(r.name);
        // A failed read must leave the caller's string as it was, not empty it.
        EXPECT_EQ(value, r.succeeds ? r.expected : L"unchanged") << zel::to_narrow(r.name);
    }
}

// A number is accepted only when the stored type matches; a fitting size is not enough. Nothing is
// converted, neither binary data nor digits in a string.
TEST_F(registry_test, numbers_need_exact_type_and_size) {
    const DWORD five = 5;
    // All eight bytes differ, so a dropped half or a swapped order would show in the comparison.
    const uint64_t big = 0x1122334455667788ull;
    write_raw(L"dword", REG_DWORD, bytes_of(&five, 4));
    write_raw(L"qword", REG_QWORD, bytes_of(&big, 8));
    write_raw(L"binary_two_bytes", REG_BINARY, {1, 2});
    write_raw(L"binary_four_bytes", REG_BINARY, {1, 2, 3, 4});
    // The digit and its null take 4 bytes, exactly the size of a DWORD, so only the type check can
    // refuse this value. binary_four_bytes tests the same with REG_BINARY.
    write_raw(L"sz", REG_SZ, wide_bytes(std::wstring(L"5", 2)));

    struct row {
        const wchar_t* name;
        bool succeeds;
        DWORD error;
        DWORD value;
    };
    const row dword_rows[] = {
        {L"dword", true, 0, 5},
        {L"binary_two_bytes", false, ERROR_INVALID_DATA, 0},
        {L"binary_four_bytes", false, ERROR_INVALID_DATA, 0},
        {L"qword", false, ERROR_INVALID_DATA, 0},
        {L"sz", false, ERROR_INVALID_DATA, 0},
        {L"missing", false, ERROR_FILE_NOT_FOUND, 0},
    };
    for (const row& r : dword_rows) {
        // A start value that no row expects: it shows both that success writes the number and that
        // failure leaves it alone.
        DWORD value = 0xABCD;
        SetLastError(sentinel_error);
        EXPECT_EQ(zel::registry::get_dword_value(HKEY_CURRENT_USER, values_key, r.name, value), r.succeeds)
            << zel::to_narrow(r.name);
        EXPECT_EQ(GetLastError(), r.error) << zel::to_narrow(r.name);
        EXPECT_EQ(value, r.succeeds ? r.value : 0xABCD) << zel::to_narrow(r.name);
    }

    uint64_t value = 7;
    EXPECT_TRUE(zel::registry::get_qword_value(HKEY_CURRENT_USER, values_key, L"qword", value));
    EXPECT_EQ(value, big);
    value = 7;
    SetLastError(sentinel_error);
    // The smaller number is not widened: a REG_DWORD read as a qword fails and `value` keeps its
    // 7.
    EXPECT_FALSE(zel::registry::get_qword_value(HKEY_CURRENT_USER, values_key, L"dword", value));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
    EXPECT_EQ(value, 7u);

    // The value was written without a view flag, but HKCU\Software is shared by both views, so
    // /reg:64 finds it.
    const auto witness = reg_query_value(values_key_path, L"dword", L"/reg:64");
    ASSERT_TRUE(witness.has_value());
    EXPECT_EQ(witness->type, "REG_DWORD");
    EXPECT_EQ(witness->data, "0x5");
}

// Covers how a stored list is split into strings, then read_micro_updates, which reads such a list
// from an open key.
TEST_F(registry_test, multi_strings_and_micro_updates) {
    struct row {
        const wchar_t* name;
        DWORD type;
        std::vector<uint8_t> bytes;
        bool succeeds;
        std::vector<std::wstring> expected;
    };
    // The lengths are given because the literals contain nulls. One final null closes the list and
    // each other null ends a string: "a", null, "b", null, null gives two strings. Two nulls alone
    // therefore give one empty string, not an empty list. In inner_empty the empty string in the
    // middle must survive, so a reader may not stop at the first double null.
    const row rows[] = {
        {L"two", REG_MULTI_SZ, wide_bytes(std::wstring(L"a\0b\0\0", 5)), true, {L"a", L"b"}},
        {L"only_final_nuls", REG_MULTI_SZ, wide_bytes(std::wstring(L"\0\0", 2)), true, {L""}},
        {L"inner_empty", REG_MULTI_SZ, wide_bytes(std::wstring(L"a\0\0b\0\0", 6)), true, {L"a", L"", L"b"}},
        {L"odd_bytes", REG_MULTI_SZ, {'a', 0, 0}, false, {}},
        {L"plain_string", REG_SZ, wide_bytes(std::wstring(L"a\0", 2)), false, {}},
    };
    for (const row& r : rows) {
        write_raw(r.name, r.type, r.bytes);
    }
    for (const row& r : rows) {
        std::vector<std::wstring> strings{L"unchanged"};
        SetLastError(sentinel_error);
        EXPECT_EQ(zel::registry::get_multi_string_value(HKEY_CURRENT_USER, values_key, r.name, strings), r.succeeds)
            << zel::to_narrow(r.name);
        // A wrong type and an odd byte count report the same error.
        EXPECT_EQ(GetLastError(), r.succeeds ? 0u : static_cast<DWORD>(ERROR_INVALID_DATA)) << zel::to_narrow(r.name);
        EXPECT_EQ(strings, r.succeeds ? r.expected : std::vector<std::wstring>{L"unchanged"}) << zel::to_narrow(r.name);
    }

    // Nine characters: two names of three, a null after each and the null that closes the list.
    // read_micro_updates is given no value name, so the value must be stored under the one it
    // looks for.
    write_raw(L"MicroUpdates", REG_MULTI_SZ, wide_bytes(std::wstring(L"kb1\0kb2\0\0", 9)));
    zel::registry::unique_key key;
    ASSERT_EQ(key.open(HKEY_CURRENT_USER, values_key, KEY_QUERY_VALUE), ERROR_SUCCESS);
    // The old entry must be gone afterwards: the list is replaced, not appended to.
    std::vector<std::wstring> updates{L"old"};
    ASSERT_TRUE(zel::registry::read_micro_updates(key.get(), updates));
    EXPECT_EQ(updates, (std::vector<std::wstring>{L"kb1", L"kb2"}));

    const auto witness = reg_query_value(values_key_path, L"two", L"/reg:64");
    ASSERT_TRUE(witness.has_value());
    EXPECT_EQ(witness->type, "REG_MULTI_SZ");
    // reg.exe prints the separator as a backslash and a zero, so the expected text is the four
    // characters a, \, 0, b.
    EXPECT_EQ(witness->data, "a\\0b");
}

// Raw reads must not treat the data as text: the leading 0 may not end it, and no terminator may
// be added or removed.
TEST_F(registry_test, raw_value_keeps_bytes_and_type) {
    const std::vector<uint8_t> bytes{0, 1, 2, 0xFF, 0x80};
    write_raw(L"binary", REG_BINARY, bytes);
    write_raw(L"empty_binary", REG_BINARY, {});
    std::vector<uint8_t> read;
    DWORD type = REG_NONE;
    ASSERT_TRUE(zel::registry::get_raw_value(HKEY_CURRENT_USER, values_key, L"binary", read, type));
    EXPECT_EQ(read, bytes);
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    // `read` still holds the five bytes of the call before, so an empty result proves that the
    // function clears it.
    ASSERT_TRUE(zel::registry::get_raw_value(HKEY_CURRENT_USER, values_key, L"empty_binary", read, type));
    EXPECT_TRUE(read.empty());

    // The key handle itself, without a subkey.
    zel::registry::unique_key key;
    ASSERT_EQ(key.open(HKEY_CURRENT_USER, values_key, KEY_QUERY_VALUE), ERROR_SUCCESS);
    // With an empty subkey the value is read from the given handle's own key.
    ASSERT_TRUE(zel::registry::get_raw_value(key.get(), L"", L"binary", read, type));
    EXPECT_EQ(read, bytes);
}

// Runs the same inputs through value_exists and get_raw_value, whose errors differ on purpose. A
// missing key or value is ERROR_FILE_NOT_FOUND for the reader but a plain false with last error 0
// for value_exists. A null handle is an error for both.
TEST_F(registry_test, missing_keys_values_and_handles) {
    write_raw(L"present", REG_SZ, wide_bytes(std::wstring(L"x", 2)));
    struct row {
        const char* label;
        HKEY key;
        const wchar_t* subkey;
        const wchar_t* value;
        DWORD read_error;
        bool exists;
        DWORD exists_error;
    };
    const row rows[] = {
        {"present value", HKEY_CURRENT_USER, values_key, L"present", 0, true, 0},
        {"key alone", HKEY_CURRENT_USER, values_key, nullptr, 0, true, 0},
        {"root alone", HKEY_CURRENT_USER, nullptr, nullptr, 0, true, 0},
        {"missing value", HKEY_CURRENT_USER, values_key, L"absent", ERROR_FILE_NOT_FOUND, false, 0},
        {"missing key", HKEY_CURRENT_USER, L"Software\\CaseloomTest\\Nowhere", L"present", ERROR_FILE_NOT_FOUND, false,
         0},
        {"null handle", nullptr, values_key, L"present", ERROR_INVALID_PARAMETER, false, ERROR_INVALID_PARAMETER},
    };
    for (const row& r : rows) {
        SetLastError(sentinel_error);
        EXPECT_EQ(zel::registry::value_exists(r.key, r.subkey, r.value), r.exists) << r.label;
        EXPECT_EQ(GetLastError(), r.exists_error) << r.label;
        // A null value name asks only whether the key exists, so there is nothing to read;
        // read_error has no effect in those rows.
        if (r.value == nullptr) {
            continue;
        }
        std::vector<uint8_t> bytes;
        // No registry type the test uses has this number, so finding it after a failure shows that
        // `type` was not written.
        DWORD type = 77;
        SetLastError(sentinel_error);
        EXPECT_EQ(zel::registry::get_raw_value(r.key, r.subkey, r.value, bytes, type), r.read_error == 0) << r.label;
        EXPECT_EQ(GetLastError(), r.read_error) << r.label;
        if (r.read_error != 0) {
            EXPECT_EQ(type, 77u) << r.label;
        }
    }
}

// Follows a value through writing, reading and deleting, then checks the arguments that writing
// and deleting refuse.
TEST_F(registry_test, writing_and_deleting) {
    // A string is stored up to its first NUL, with one NUL after it.
    ASSERT_TRUE(zel::registry::set_string_value(HKEY_CURRENT_USER, values_key, L"cut", std::wstring(L"ab\0cd", 5)));
    std::vector<uint8_t> bytes;
    DWORD type = REG_NONE;
    ASSERT_TRUE(zel::registry::get_raw_value(HKEY_CURRENT_USER, values_key, L"cut", bytes, type));
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    // Of the five characters passed in, three are stored: a, b and the null, 6 bytes in all.
    EXPECT_EQ(bytes, wide_bytes(std::wstring(L"ab\0", 3)));

    // An empty subkey names the given key itself.
    {
        zel::registry::unique_key key;
        // This handle can only set values, so the check below reads through the root key and the
        // path instead.
        ASSERT_EQ(key.open(HKEY_CURRENT_USER, values_key, KEY_SET_VALUE), ERROR_SUCCESS);
        ASSERT_TRUE(zel::registry::set_string_value(key.get(), L"", L"direct", L"here"));
    }
    std::wstring value;
    ASSERT_TRUE(zel::registry::get_string_value(HKEY_CURRENT_USER, values_key, L"direct", value));
    EXPECT_EQ(value, L"here");

    SetLastError(sentinel_error);
    ASSERT_TRUE(zel::registry::delete_value(HKEY_CURRENT_USER, values_key, L"direct"));
    EXPECT_EQ(GetLastError(), 0u);
    EXPECT_FALSE(zel::registry::value_exists(HKEY_CURRENT_USER, values_key, L"direct"));
    // Deleting twice is not silent: the second call fails with ERROR_FILE_NOT_FOUND.
    EXPECT_FALSE(zel::registry::delete_value(HKEY_CURRENT_USER, values_key, L"direct"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    struct row {
        const char* label;
        // Wraps each call so that functions with different parameters can share one table and one
        // loop.
        std::function<bool()> call;
    };
    // An empty subkey would make a deletion act on HKEY_CURRENT_USER itself, so both delete
    // functions must refuse it, although set_string_value accepts one. Take care when changing
    // delete_key_tree: if it let the empty subkey through, this row would run against the user's
    // real registry.
    const row refused[] = {
        {"set, null handle", [] { return zel::registry::set_string_value(nullptr, values_key, L"v", L"x"); }},
        {"set, null subkey", [] { return zel::registry::set_string_value(HKEY_CURRENT_USER, nullptr, L"v", L"x"); }},
        {"delete value, null handle", [] { return zel::registry::delete_value(nullptr, values_key, L"v"); }},
        {"delete value, empty subkey", [] { return zel::registry::delete_value(HKEY_CURRENT_USER, L"", L"v"); }},
        {"delete tree, null handle", [] { return zel::registry::delete_key_tree(nullptr, test_root); }},
        {"delete tree, empty subkey", [] { return zel::registry::delete_key_tree(HKEY_CURRENT_USER, L""); }},
        {"delete tree, null subkey", [] { return zel::registry::delete_key_tree(HKEY_CURRENT_USER, nullptr); }},
    };
    for (const row& r : refused) {
        SetLastError(sentinel_error);
        EXPECT_FALSE(r.call()) << r.label;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << r.label;
    }
}

// Builds a chain of nested keys and a sibling branch, with values at several levels, since a key
// that has subkeys cannot be removed by a single plain delete.
TEST_F(registry_test, deleting_a_tree_removes_every_level) {
    const std::wstring deepest = std::wstring(test_root) + L"\\Tree\\One\\Two\\Three";
    ASSERT_TRUE(zel::registry::set_string_value(HKEY_CURRENT_USER, deepest.c_str(), L"leaf", L"3"));
    ASSERT_TRUE(zel::registry::set_string_value(HKEY_CURRENT_USER, (std::wstring(test_root) + L"\\Tree\\One").c_str(),
                                                L"leaf", L"1"));
    ASSERT_TRUE(zel::registry::set_string_value(HKEY_CURRENT_USER,
                                                (std::wstring(test_root) + L"\\Tree\\Sibling").c_str(), L"leaf", L"s"));
    ASSERT_TRUE(reg_key_exists(L"HKCU\\" + deepest, L"/reg:64"));

    SetLastError(sentinel_error);
    ASSERT_TRUE(zel::registry::delete_key_tree(HKEY_CURRENT_USER, (std::wstring(test_root) + L"\\Tree").c_str()));
    EXPECT_EQ(GetLastError(), 0u);
    EXPECT_FALSE(reg_key_exists(std::wstring(L"HKCU\\") + test_root + L"\\Tree", L"/reg:64"));
    // Only the named key and what lies below it may go; its parent stays.
    EXPECT_TRUE(reg_key_exists(std::wstring(L"HKCU\\") + test_root, L"/reg:64"));

    SetLastError(sentinel_error);
    // With the tree gone, the same call reports a missing key.
    EXPECT_FALSE(zel::registry::delete_key_tree(HKEY_CURRENT_USER, (std::wstring(test_root) + L"\\Tree").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// A key whose security denies every access, kept open through the handle it was created with
// (that handle keeps the access it asked for, so the test can open the key up again).
class denied_key {
public:
    // Creates the key with an access list that is present but has no entries, which grants nothing
    // to anyone. Windows applies the descriptor only to a key it creates, so the key must not
    // exist beforehand. The descriptor points to `empty`, so both must live until RegCreateKeyExW
    // returns.
    explicit denied_key(const std::wstring& subkey) {
        SECURITY_DESCRIPTOR security{};
        InitializeSecurityDescriptor(&security, SECURITY_DESCRIPTOR_REVISION);
        ACL empty{};
        InitializeAcl(&empty, sizeof empty, ACL_REVISION);
        SetSecurityDescriptorDacl(&security, TRUE, &empty, FALSE);
        SECURITY_ATTRIBUTES attributes{sizeof attributes, &security, FALSE};
        created_ = RegCreateKeyExW(HKEY_CURRENT_USER, subkey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                   KEY_ALL_ACCESS, &attributes, &key_, nullptr);
    }
    // Opens the key up again so that it can be deleted later. This has to go through key_, since a
    // new handle would be refused.
    ~denied_key() {
        if (created_ == ERROR_SUCCESS) {
            SECURITY_DESCRIPTOR open_to_all{};
            InitializeSecurityDescriptor(&open_to_all, SECURITY_DESCRIPTOR_REVISION);
            // A null list, unlike an empty one, grants everyone full access.
            SetSecurityDescriptorDacl(&open_to_all, TRUE, nullptr, FALSE);
            RegSetKeySecurity(key_, DACL_SECURITY_INFORMATION, &open_to_all);
            RegCloseKey(key_);
        }
    }
    // A copy would close the same handle a second time.
    denied_key(const denied_key&) = delete;
    denied_key& operator=(const denied_key&) = delete;

    LSTATUS created() const { return created_; }

private:
    HKEY key_ = nullptr;
    LSTATUS created_ = ERROR_INVALID_FUNCTION;
};

// Checks that a denied access is reported as such and not mistaken for a missing key, and that a
// tree deletion blocked by one child fails as a whole.
TEST_F(registry_test, a_key_that_denies_access) {
    const std::wstring parent = std::wstring(test_root) + L"\\Guarded";
    const std::wstring child = parent + L"\\Denied";
    ASSERT_TRUE(zel::registry::set_string_value(HKEY_CURRENT_USER, parent.c_str(), L"v", L"x"));
    {
        // Lives only in this block. Its destructor lifts the denial on every way out, including
        // the skip and a failed ASSERT, so the last deletion and TearDown can remove the key.
        const denied_key denied(child);
        ASSERT_EQ(denied.created(), ERROR_SUCCESS);
        zel::registry::unique_key probe;
        // If the key opens despite its empty access list, the checks below would have nothing to
        // prove.
        if (probe.open(HKEY_CURRENT_USER, child.c_str(), KEY_QUERY_VALUE) == ERROR_SUCCESS) {
            GTEST_SKIP() << "this system does not enforce registry key security (Wine); runs on Windows";
        }

        SetLastError(sentinel_error);
        EXPECT_FALSE(zel::registry::value_exists(HKEY_CURRENT_USER, child.c_str(), nullptr));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

        // The child cannot be emptied, so the parent stays and the child's status is reported.
        SetLastError(sentinel_error);
        EXPECT_FALSE(zel::registry::delete_key_tree(HKEY_CURRENT_USER, parent.c_str()));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
        // The parent must keep its value too, not just its key.
        EXPECT_TRUE(zel::registry::value_exists(HKEY_CURRENT_USER, parent.c_str(), L"v"));
    }
    // Succeeds now because `denied` is gone and the child can be opened again.
    EXPECT_TRUE(zel::registry::delete_key_tree(HKEY_CURRENT_USER, parent.c_str()));
}

} // namespace
