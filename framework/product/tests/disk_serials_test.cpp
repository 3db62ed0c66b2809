// The system disk's serial: decoding the descriptor text, the IDENTIFY field, the majority of
// the four sources, the Windows 7 decode under a per-executable version, and what Wine answers.
#include "framework/product/machine/disk_serials.h"

#include "framework/core/tests/child_process.h"
#include "framework/core/tests/temp_test_file.h"
#include "framework/core/tests/wine_version_override.h"
#include "framework/product/tests/product_fixtures.h"

#include <gtest/gtest.h>

#include <string>

#include <windows.h>

namespace {

using zel::machine::disk_serials;

bool under_wine() {
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

TEST(disk_serials, decoding_the_descriptor_serial) {
    struct row {
        std::string text;
        std::string expected;
    };
    const row rows[] = {
        {"3233344141", "32A4"},                   // "234AA", pairs swapped, the odd last one lost
        {"4142434445464748", "BADCFEHG"},         // "ABCDEFGH"
        {"6162", "ba"},                           // lower-case letters decode as well
        {"4 42", "B@"},                           // a blank counts as '0'
        {"2020414220", "BA"},                     // "  AB ": swapped, cut, trimmed
        {"WD-WMC1234", "DWW-CM2143"},             // not hexadecimal: the text itself, swapped
        {"0102", "1020"},                         // decodes to unprintable bytes: the text itself
        {"ABC", "BA"},                            // odd length: the text itself, last character lost
        {std::string("AB\x01" "CD"), ""},         // unprintable text: nothing
        {"", ""},
        {"414200004344", "BA"},                   // a zero byte ends the text
    };
    for (const row& r : rows) {
        EXPECT_EQ(zel::machine::decode_storage_serial(r.text), r.expected) << r.text;
    }
    EXPECT_EQ(zel::machine::storage_serial_text("  3233344141 ", true), "3233344141") << "Windows 8 and later";
    EXPECT_EQ(zel::machine::storage_serial_text("3233344141", false), "32A4");
}

TEST(disk_serials, identify_field) {
    const auto field_of = [](std::string text) {  // as the drive sends it: each pair swapped
        text.resize(20, ' ');
        for (std::size_t index = 0; index < 20; index += 2) {
            std::swap(text[index], text[index + 1]);
        }
        return text;
    };
    struct row {
        std::string field;
        std::string expected;
    };
    const row rows[] = {
        {field_of("  WD-1234  "), "WD-1234"},
        {field_of(std::string("AB\0\0CD", 6)), "AB"},
        {field_of("12345678901234567890"), "12345678901234567890"},
        {std::string(20, '\0'), ""},
    };
    for (const row& r : rows) {
        EXPECT_EQ(zel::machine::serial_from_identify_field(reinterpret_cast<const uint8_t*>(r.field.data())),
                  r.expected);
    }
}

TEST(disk_serials, majority_of_the_sources) {
    struct row {
        const char* sources[4];
        const char* expected;
    };
    const row rows[] = {
        {{"A", "B", "B", ""}, "B"},
        {{"A", "B", "", ""}, "A"},   // a tie goes to the earlier source
        {{"", "", "", ""}, ""},
        {{"", "X", "Y", "Y"}, "Y"},
        {{"Z", "Z", "Y", "Y"}, "Z"},
        {{"", "", "", "S4"}, "S4"},
        {{"a", "A", "A", "a"}, "a"},  // compared exactly
    };
    for (const row& r : rows) {
        disk_serials serials;
        serials.result = 0;
        serials.storage_property_serial = r.sources[0];
        serials.smart_serial = r.sources[1];
        serials.plain_smart_serial = r.sources[2];
        serials.scsi_miniport_serial = r.sources[3];
        EXPECT_EQ(zel::machine::pick_majority_serial(serials), r.expected) << r.expected;
    }
}

// Child side: the descriptor serial as this process's Windows version reports it.
TEST(disk_serials_child, descriptor_serial_of_this_windows) {
    const std::optional<std::wstring> report = zel::test_support::child_report_path();
    if (!report) {
        GTEST_SKIP() << "runs only as a child";
    }
    const std::string text = zel::machine::storage_serial_text("3233344141", zel::machine::windows8_or_later_by_get_version());
    ASSERT_TRUE(zel::test_support::write_file(*report, text));
}

TEST(disk_serials, windows_7_decodes_the_descriptor_serial) {
    EXPECT_TRUE(zel::machine::windows8_or_later_by_get_version()) << "the suite's prefix runs Windows 10";
    EXPECT_EQ(zel::test_support::child_test_report(L"disk_serials_child.descriptor_serial_of_this_windows",
                                                   zel::test_support::unique_test_name(L"disk_serials_win10") + L".txt"),
              "3233344141");

    const std::wstring copy_name = L"product_tests_win7_" + std::to_wstring(GetCurrentProcessId()) + L".exe";
    const zel::test_support::temp_test_file copy(copy_name);
    ASSERT_TRUE(CopyFileW(zel::test_support::own_executable_path().c_str(), copy.path().c_str(), FALSE));
    const zel::test_support::wine_version_override version(copy_name, L"win7");
    ASSERT_EQ(version.status(), ERROR_SUCCESS);
    const zel::test_support::temp_test_file report(zel::test_support::unique_test_name(L"disk_serials_win7") + L".txt");
    const auto child =
        zel::test_support::run_child_test(L"disk_serials_child.descriptor_serial_of_this_windows", report.path(), copy.path());
    EXPECT_EQ(child.exit_code, 0u) << child.output;
    EXPECT_EQ(report.read(), "32A4");
}

TEST(disk_serials, what_wine_answers) {
    if (!under_wine()) {
        GTEST_SKIP() << "Wine's disk answers; real disks report their serials";
    }
    uint32_t disk = 99;
    EXPECT_EQ(zel::machine::get_system_disk_number(disk), 0u);
    EXPECT_EQ(disk, 0u);
    // Wine's descriptor has no serial, SMART and the SCSI miniport are not there.
    std::string serial;
    EXPECT_NE(zel::machine::serial_from_storage_property(disk, serial), 0u);
    EXPECT_NE(zel::machine::serial_from_smart(disk, serial), 0u);
    EXPECT_NE(zel::machine::serial_from_smart_plain(disk, serial), 0u);
    EXPECT_NE(zel::machine::serial_from_scsi_miniport(disk, serial), 0u);
    EXPECT_EQ(serial, "");
    EXPECT_EQ(zel::machine::serial_from_smart(16, serial), 1168u) << "only disks below 16";
    const disk_serials serials = zel::machine::read_disk_serials();
    EXPECT_EQ(serials.result, 0u);
    EXPECT_EQ(zel::machine::pick_majority_serial(serials), "");
}

} // namespace
