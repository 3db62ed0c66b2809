// DOS dates and times (UTC, clamped) and Unix seconds.
#include "zip_test_files.h"

#include "app/zip/zip_time.h"

#include <gtest/gtest.h>

namespace zel::zip {
namespace {

using test_support::utc_file_time;

TEST(ZipTimeTest, DosDateAndTime) {
    struct row {
        FILETIME time;
        uint16_t date;
        uint16_t dos_time;
    };
    const row rows[] = {
        {utc_file_time(2021, 3, 4, 10, 20, 31), (41 << 9 | 3 << 5 | 4), (10 << 11 | 20 << 5 | 15)},
        {utc_file_time(1980, 1, 1, 0, 0, 0), (0 << 9 | 1 << 5 | 1), 0},
        {utc_file_time(2107, 12, 31, 23, 59, 59), (127 << 9 | 12 << 5 | 31), (23 << 11 | 59 << 5 | 29)},
        // Outside the fields: clamped to the first and last representable moments.
        {utc_file_time(1979, 12, 31, 23, 59, 59), (0 << 9 | 1 << 5 | 1), 0},
        {utc_file_time(1601, 1, 1, 0, 0, 0), (0 << 9 | 1 << 5 | 1), 0},
        {{1, 0}, (0 << 9 | 1 << 5 | 1), 0}, // the private copy of a file last written at 0
        {utc_file_time(2108, 1, 1, 0, 0, 0), (127 << 9 | 12 << 5 | 31), (23 << 11 | 59 << 5 | 29)},
        {{0xFFFFFFFF, 0xFFFFFFFF}, (127 << 9 | 12 << 5 | 31), (23 << 11 | 59 << 5 | 29)},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        const uint32_t value = dos_date_time(rows[i].time);
        EXPECT_EQ(value >> 16, rows[i].date) << "row " << i;
        EXPECT_EQ(value & 0xFFFF, rows[i].dos_time) << "row " << i;
    }
}

// The "UT" block's 32 bits as unzip and 7-Zip both read them: 1970 to 2106-02-07 06:28:15.
TEST(ZipTimeTest, UnixSecondsWithinTheUtField) {
    EXPECT_EQ(unix_time(utc_file_time(1970, 1, 1, 0, 0, 0)), 0u);
    EXPECT_EQ(unix_time(utc_file_time(2021, 3, 4, 10, 20, 31)), 1614853231u);
    EXPECT_EQ(unix_time(utc_file_time(2038, 1, 19, 3, 14, 8)), 0x80000000u);
    EXPECT_EQ(unix_time(utc_file_time(2106, 2, 7, 6, 28, 15)), 0xFFFFFFFFu);
    // Outside the field: none, never the low 32 bits of the count.
    EXPECT_EQ(unix_time(utc_file_time(2106, 2, 7, 6, 28, 16)), std::nullopt);
    EXPECT_EQ(unix_time(utc_file_time(2250, 1, 1, 0, 0, 0)), std::nullopt);
    EXPECT_EQ(unix_time(utc_file_time(1969, 12, 31, 23, 59, 59)), std::nullopt);
    EXPECT_EQ(unix_time(utc_file_time(1601, 1, 1, 0, 0, 0)), std::nullopt);
    EXPECT_EQ(unix_time(FILETIME{1, 0}), std::nullopt);
    // Rounded toward zero: half a second before the epoch is 0.
    FILETIME half_before = utc_file_time(1970, 1, 1, 0, 0, 0);
    half_before.dwLowDateTime -= 5000000;
    EXPECT_EQ(unix_time(half_before), 0u);
}

} // namespace
} // namespace zel::zip
