// The volatile flag of a framework product and the brand's persistent GUID, on keys of product
// ids and brand words no product uses.
#include "framework/product/nimbrel/nimbrel_registry.h"
#include "framework/product/tests/product_fixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <windows.h>

namespace {

// Each value is written twice, as the key's default value and under a name, because the flag can
// be asked for in both ways and the same strict rule has to hold for both.
TEST(nimbrel_registry, volatile_flag_is_only_a_four_byte_dword_of_one) {
    static const DWORD one = 1;
    // A copy, so that the row added below does not end up in the list shared with other tests.
    std::vector<zel::test_support::flag_value_case> rows = zel::test_support::flag_value_cases();
    // Only the first two bytes of the number are stored, 01 00. The type is right and the bytes
    // begin like a 1, so the size alone has to turn this value down.
    rows.push_back({"REG_DWORD of 2 bytes", REG_DWORD, &one, 2, false});
    for (const zel::test_support::flag_value_case& r : rows) {
        const std::wstring id = zel::test_support::unique_test_name(L"caseloom-test");
        const std::wstring key = L"SOFTWARE\\Nimbrel_Volatile\\" + id;
        // A null name writes the key's default value, which the empty name below reads back. The
        // call also creates the key when it is missing.
        ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, key.c_str(), nullptr, r.type, r.data, r.size), ERROR_SUCCESS);
        ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, key.c_str(), L"named", r.type, r.data, r.size), ERROR_SUCCESS);
        EXPECT_EQ(zel::nimbrel::is_volatile_flag_set(id, L""), r.expected) << r.name;
        EXPECT_EQ(zel::nimbrel::is_volatile_flag_set(id, L"named"), r.expected) << r.name;
        // The key exists but has no value of this name. A set flag must not spill over to other
        // names, which matters in the row where both written values count as set.
        EXPECT_FALSE(zel::nimbrel::is_volatile_flag_set(id, L"other")) << r.name;
        // Reached even when a check above fails, since EXPECT lets the loop go on. The values go
        // together with the key.
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, key.c_str());
    }
    // Here not even the key exists, which also reads as not set.
    EXPECT_FALSE(zel::nimbrel::is_volatile_flag_set(zel::test_support::unique_test_name(L"caseloom-test"), L""));
}

// Only brand 2 has a key word of its own. Brands 1, 3 and 4 share one, so they also share what is
// stored under it.
TEST(nimbrel_registry, persistent_storage_key_of_each_brand) {
    EXPECT_STREQ(zel::nimbrel::persistent_storage_key(1), L"VelmoraPersistentStorage");
    EXPECT_STREQ(zel::nimbrel::persistent_storage_key(2), L"OstrelPersistentStorage");
    EXPECT_STREQ(zel::nimbrel::persistent_storage_key(3), L"VelmoraPersistentStorage");
    EXPECT_STREQ(zel::nimbrel::persistent_storage_key(4), L"VelmoraPersistentStorage");
}

TEST(nimbrel_registry, persistent_guid_or_the_fallback) {
    struct row {
        const char* name;
        const wchar_t* guid;    // null: no value
        const wchar_t* created; // null: no value
        const wchar_t* expected_guid;
        int64_t expected_created;
    };
    // The GUID decides for both results. When it is missing or empty, the fallback GUID comes with
    // the fallback time 42, and the stored 5 is ignored. When it is there but its time is not, the
    // time is 0 and not 42. The time is text read up to the first character that is no digit, and
    // 8589934592 (2 to the power of 33) shows that it is not cut to 32 bits.
    const row rows[] = {
        {"both", L"stored-guid", L"1700000000", L"stored-guid", 1700000000},
        {"leading number", L"stored-guid", L"1700000001 seconds", L"stored-guid", 1700000001},
        {"above 32 bits", L"stored-guid", L"8589934592", L"stored-guid", 8589934592LL},
        {"no creation time", L"stored-guid", nullptr, L"stored-guid", 0},
        {"empty GUID", L"", L"5", L"fallback-guid", 42},
        {"no GUID", nullptr, L"5", L"fallback-guid", 42},
    };
    for (const row& r : rows) {
        const std::wstring key = zel::test_support::unique_test_name(L"CaseloomTestStorage");
        // A null text skips the write, so the value is absent. An empty text is written and gives
        // a value that exists but is empty; the two cases are separate rows.
        for (const auto& [name, text] : {std::pair{L"GUID", r.guid}, std::pair{L"GuidCreated", r.created}}) {
            if (text) {
                ASSERT_EQ(RegSetKeyValueW(HKEY_CLASSES_ROOT, key.c_str(), name, REG_SZ, text,
                                          static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t))),
                          ERROR_SUCCESS);
            }
        }
        // Neither start value is an expected result, so an output that the call leaves unwritten
        // fails the comparison.
        std::wstring guid = L"untouched";
        int64_t created = -1;
        zel::nimbrel::detail::read_persistent_guid_from(key.c_str(), guid, created, L"fallback-guid", 42);
        EXPECT_EQ(guid, r.expected_guid) << r.name;
        EXPECT_EQ(created, r.expected_created) << r.name;
        RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str());
    }
}

} // namespace
