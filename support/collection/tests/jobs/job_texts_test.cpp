// job_texts_test.cpp: the texts the machine's jobs show: clock and span texts, the names of
// priority classes, service types, states and controls, drive types and architectures, the
// Windows Update time and the boot flag of a drive layout.
#include "support/collection/jobs/flag_names.h"
#include "support/collection/jobs/system_facts.h"
#include "support/collection/jobs/time_texts.h"
#include "support/collection/jobs/volumes.h"
#include "support/collection/product/filetime_text.h"

#include "framework/core/exceptions/exceptions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace zel::support_fwk {
namespace {

// Pins the exact wording and number parsing of the job helpers by feeding fixed inputs and
// comparing whole results. Times enter as FILETIME counts of 100 ns since 1601, as seconds since
// 1970 or as text, and the flag and code helpers take raw Windows values. Most cases sit on an
// edge: the last signed 32-bit second, a bit without a name, a code just outside its range. The
// drive-layout tests build the raw bytes themselves, so no disk is touched. Each test stands alone
// and can run in any order.
FILETIME filetime(uint64_t value) { return FILETIME{static_cast<DWORD>(value), static_cast<DWORD>(value >> 32)}; }

TEST(JobTimeTexts, DatesSpansAndUptime) {
    // The last field is milliseconds, padded to two digits only: 0 shows as "00", while 500 in the
    // next case keeps all three.
    EXPECT_EQ(date_time_text(support::time_t_to_filetime(0)), "01/01/1970  00:00:00:00");
    EXPECT_EQ(date_time_text(filetime(55'000'000)), "01/01/1601  00:00:05:500"); // a kernel time of 5.5 s
    EXPECT_EQ(date_time_text(support::time_t_to_filetime(1'700'000'000)), "11/14/2023  22:13:20:00");
    // InstallDate is unsigned, as Windows writes it: past 2038 it still counts on from 1970.
    EXPECT_EQ(install_date_text(0), "01/01/1970  00:00:00:00");
    // 0x7FFFFFFF is the last second a signed 32-bit count can hold. The next two cases lie above
    // it and would come out before 1970 if the value were read as signed.
    EXPECT_EQ(install_date_text(0x7FFFFFFF), "01/19/2038  03:14:07:00");
    EXPECT_EQ(install_date_text(2'200'000'000), "09/18/2039  23:06:40:00");
    EXPECT_EQ(install_date_text(0xFFFFFFFF), "02/07/2106  06:28:15:00");
    // 90061 = 86400 + 3600 + 60 + 1, so each unit shows exactly one. Days are neither padded nor
    // capped, as the 100-day case shows.
    EXPECT_EQ(running_time_text(90061), "1d:01h:01m:01s");
    EXPECT_EQ(running_time_text(0), "0d:00h:00m:00s");
    EXPECT_EQ(running_time_text(100 * 86400ull + 59), "100d:00h:00m:59s");
    EXPECT_EQ(iso_date_time_text(0), "1970-01-01 00:00:00");
    // 397 days make one year of 365, one month of 31 and one day; 3723 s are 1 h 2 min 3 s, and
    // 40'000 units of 100 ns are 4 ms. Every field differs from zero, so a swapped or dropped one
    // shows.
    EXPECT_EQ(span_text(filetime(((365ull + 31 + 1) * 86400 + 3723) * 10'000'000 + 40'000)),
              "1:01:01:01:02:03:04 (YYYY:MM:DD:HH:MM:SS:MS)");
    // A moment before 1970 has to survive the round trip as a negative number, not wrap to a huge
    // one.
    EXPECT_EQ(support::seconds_since_1970(support::time_t_to_filetime(-5)), -5);
}

TEST(JobFlagNames, PriorityClasses) {
    EXPECT_EQ(priority_class_text(NORMAL_PRIORITY_CLASS), "NORMAL_PRIORITY_CLASS");
    // Names come out in alphabetical order, not by bit value: ABOVE_NORMAL is 0x8000, yet it
    // precedes HIGH at 0x80.
    EXPECT_EQ(priority_class_text(HIGH_PRIORITY_CLASS | ABOVE_NORMAL_PRIORITY_CLASS | REALTIME_PRIORITY_CLASS),
              "ABOVE_NORMAL_PRIORITY_CLASS, HIGH_PRIORITY_CLASS, REALTIME_PRIORITY_CLASS");
    EXPECT_EQ(priority_class_text(0x1), "");
}

TEST(JobFlagNames, ServiceTypesAndControls) {
    // 0x110 is the own-process bit 0x10 plus the interactive bit 0x100. The latter has no name
    // here and is dropped silently, which is why 0x100 alone gives an empty text.
    EXPECT_EQ(service_type_text(0x110), L"SERVICE_WIN32_OWN_PROCESS");
    EXPECT_EQ(service_type_text(0x3), L"SERVICE_FILE_SYSTEM_DRIVER, SERVICE_KERNEL_DRIVER");
    EXPECT_EQ(service_type_text(0x100), L"");
    EXPECT_EQ(controls_accepted_text(SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN),
              L"SERVICE_ACCEPT_SHUTDOWN, SERVICE_ACCEPT_STOP");
    // 0x11F sets six bits: 0x01 to 0x10 and 0x100.
    EXPECT_EQ(controls_accepted_text(0x11F),
              L"SERVICE_ACCEPT_NETBINDCHANGE, SERVICE_ACCEPT_PARAMCHANGE, SERVICE_ACCEPT_PAUSE_CONTINUE, "
              L"SERVICE_ACCEPT_PRESHUTDOWN, SERVICE_ACCEPT_SHUTDOWN, SERVICE_ACCEPT_STOP");
    EXPECT_EQ(controls_accepted_text(0), L"");
}

TEST(JobFlagNames, CodesWithOneName) {
    EXPECT_STREQ(service_state_name(SERVICE_STOPPED), L"SERVICE_STOPPED");
    EXPECT_STREQ(service_state_name(SERVICE_PAUSED), L"SERVICE_PAUSED");
    // States run from 1 (stopped) to 7 (paused), so 0 and 8 are the nearest values outside and
    // give null.
    EXPECT_EQ(service_state_name(0), nullptr);
    EXPECT_EQ(service_state_name(8), nullptr);
    EXPECT_STREQ(product_type_name(1), "VER_NT_WORKSTATION");
    EXPECT_STREQ(product_type_name(3), "VER_NT_SERVER");
    EXPECT_EQ(product_type_name(4), nullptr);
    EXPECT_STREQ(drive_type_name(DRIVE_FIXED), "FIXED");
    EXPECT_STREQ(drive_type_name(DRIVE_RAMDISK), "RAMDISK");
    // Unlike states and product types, a drive type without a name of its own gives "UNKNOWN"
    // instead of null.
    EXPECT_STREQ(drive_type_name(0), "UNKNOWN");
    EXPECT_STREQ(drive_type_name(DRIVE_NO_ROOT_DIR), "UNKNOWN");
    EXPECT_STREQ(processor_architecture_name(0), L"Intel");
    EXPECT_STREQ(processor_architecture_name(9), L"AMD64");
    EXPECT_STREQ(processor_architecture_name(0xFFFF), L"unknown");
    try {
        // ARM64 is refused with an exception, unlike 0xFFFF above, which has a text. The failure
        // line is reached only if nothing was thrown.
        processor_architecture_name(PROCESSOR_ARCHITECTURE_ARM64);
        ADD_FAILURE() << "arm64 has no name here";
    } catch (const exceptions::error& failure) {
        EXPECT_EQ(failure.code(), -1);
    }
}

struct update_time_case {
    const wchar_t* text;
    int64_t seconds; // -1: the text is refused
};

class LastSuccessTime : public testing::TestWithParam<update_time_case> {};

// The sign of the expected seconds picks the branch, so the table cannot hold a valid time before
// 1970. A refusal must carry both the code -1 and the exact message.
TEST_P(LastSuccessTime, ReadsSixNumbersOrRefuses) {
    const update_time_case& c = GetParam();
    if (c.seconds < 0) {
        try {
            parse_last_success_time(c.text);
            ADD_FAILURE() << "accepted";
        } catch (const exceptions::error& failure) {
            EXPECT_EQ(failure.code(), -1);
            EXPECT_STREQ(failure.what(), "Invalid format of last success update time!");
        }
    } else {
        EXPECT_EQ(parse_last_success_time(c.text), c.seconds);
    }
}

INSTANTIATE_TEST_SUITE_P(table, LastSuccessTime,
                         testing::Values(update_time_case{L"2023-11-14 22:13:20", 1'700'000'000},
                                         update_time_case{L"2023-7-6 1:2:3", 1'688'605'323},
                                         // Leading zeros are decimal: "08" and "09" are no octal.
                                         update_time_case{L"2023-08-09 08:09:08", 1'691'568'548},
                                         update_time_case{L"1970-01-01 00:00:00", 0},
                                         update_time_case{L"", -1},
                                         update_time_case{L"2023-11-14", -1},
                                         update_time_case{L"yesterday", -1},
                                         // A month the system cannot convert gives no time.
                                         update_time_case{L"2023-13-01 00:00:00", 0}));

// Lays out bytes as DRIVE_LAYOUT_INFORMATION_EX has them: the partition count at offset 4, entries
// of 144 bytes from offset 48, and in each the partition type at 32 and the boot flag at 33. The
// second entry's type is thus at 48 + 144 + 32 = 224. The 4800 bytes hold 33 entries. The count is
// independent of the entries written, so a test can make the two disagree.
std::vector<uint8_t> layout_with(uint32_t count, std::vector<std::pair<uint8_t, uint8_t>> entries) {
    std::vector<uint8_t> layout(4800, 0);
    std::memcpy(layout.data() + 4, &count, sizeof count);
    for (size_t i = 0; i < entries.size(); ++i) {
        layout[48 + i * 144 + 32] = entries[i].first;
        layout[48 + i * 144 + 33] = entries[i].second;
    }
    return layout;
}

TEST(DriveLayout, BootableWhenAPartitionOfSomeTypeIsMarkedActive) {
    EXPECT_TRUE(layout_has_boot_partition(layout_with(1, {{0x07, 1}})));
    EXPECT_TRUE(layout_has_boot_partition(layout_with(3, {{0x07, 0}, {0x0C, 0}, {0x07, 1}})));
    // 31 is the highest count accepted here; 32 below is refused although its first entry is
    // bootable. The unused first entry must be skipped without ending the search.
    EXPECT_TRUE(layout_has_boot_partition(layout_with(31, {{0, 0}, {0x83, 1}})));
    EXPECT_FALSE(layout_has_boot_partition(layout_with(2, {{0x07, 0}, {0x0C, 0}})));
    EXPECT_FALSE(layout_has_boot_partition(layout_with(1, {{0x00, 1}}))); // no partition type
    EXPECT_FALSE(layout_has_boot_partition(layout_with(1, {{0x07, 0x80}}))); // only the value 1 counts
    EXPECT_FALSE(layout_has_boot_partition(layout_with(1, {{0, 0}, {0x07, 1}}))); // past the count
    EXPECT_FALSE(layout_has_boot_partition(layout_with(0, {{0x07, 1}})));
    EXPECT_FALSE(layout_has_boot_partition(layout_with(32, {{0x07, 1}})));
    EXPECT_FALSE(layout_has_boot_partition(std::vector<uint8_t>(4800, 0))); // a request that failed
    // An empty buffer is too short even for the count, so the answer must come before any byte is
    // read.
    EXPECT_FALSE(layout_has_boot_partition({}));
}

} // namespace
} // namespace zel::support_fwk
