// Record layouts, field by field at their offsets in the format.
#include "app/zip/tests/zip_test_reader.h"
#include "app/zip/zip_records.h"

#include <gtest/gtest.h>

namespace zel::zip {
namespace {

using test_support::le16;
using test_support::le32;
using test_support::le64;

// Gives the tests one entry whose sizes, offset, checksum and times differ from one another, so a
// header that swaps two of them fails. zip64_local keeps its default here, and a test that wants
// the zip64 layout sets it on its own copy. The five-byte name is the 5 in the expected record
// sizes.
ZipEntry sample_entry() {
    ZipEntry e;
    e.version_needed = 20;
    e.flags = 0x0002;
    e.method = 8;
    e.compressed_size = 10;
    e.uncompressed_size = 20;
    // The date sits in the high half and the time in the low half: 0x5264 is 4 March 2021 and
    // 0x528F is 10:20:30. DOS time counts in steps of two seconds, so the 10:20:31 UTC of the
    // first of the times below cannot be written exactly.
    e.dos_date_time = 0x5264528F;
    e.crc = 0x11223344;
    e.external_attributes = 0x81800020;
    e.local_header_offset = 0x1000;
    e.times = {1614853231, 1614853232, 1614853233};
    e.name = "a.txt";
    return e;
}

// Checks a full "UT" block of 17 bytes that starts at the given offset: 2 for the id, 2 for the
// length, 1 for the flags and three times of 4. The length of 13 leaves out the id and the length
// field themselves. Callers assert the size of the record first, so that these reads stay inside
// the string.
void expect_local_times_block(const std::string& b, size_t at) {
    EXPECT_EQ(b.substr(at, 2), "UT");
    EXPECT_EQ(le16(b, at + 2), 13);
    // One bit for each time present: 1 for modification, 2 for access and 4 for creation make 7.
    EXPECT_EQ(static_cast<uint8_t>(b[at + 4]), 7);
    EXPECT_EQ(le32(b, at + 5), 1614853231u);
    EXPECT_EQ(le32(b, at + 9), 1614853232u);
    EXPECT_EQ(le32(b, at + 13), 1614853233u);
}

TEST(ZipRecordsTest, ClassicLocalHeader) {
    std::string b;
    append_local_header(b, sample_entry());
    // 30 fixed bytes, the name and the times block. A fatal assertion, because the reads below
    // would run past the end of a shorter record.
    ASSERT_EQ(b.size(), 30u + 5 + 17);
    EXPECT_EQ(le32(b, 0), 0x04034B50u);
    EXPECT_EQ(le16(b, 4), 20);
    EXPECT_EQ(le16(b, 6), 0x0002);
    EXPECT_EQ(le16(b, 8), 8);
    EXPECT_EQ(le16(b, 10), 0x528F); // time
    EXPECT_EQ(le16(b, 12), 0x5264); // date
    EXPECT_EQ(le32(b, 14), 0x11223344u);
    EXPECT_EQ(le32(b, 18), 10u);
    EXPECT_EQ(le32(b, 22), 20u);
    EXPECT_EQ(le16(b, 26), 5);
    EXPECT_EQ(le16(b, 28), 17);
    EXPECT_EQ(b.substr(30, 5), "a.txt");
    expect_local_times_block(b, 35);
}

TEST(ZipRecordsTest, Zip64LocalHeaderCarriesBothSizesInItsBlock) {
    ZipEntry e = sample_entry();
    e.zip64_local = true;
    // Both sizes need more than 32 bits and differ, so neither a cut value nor a swap goes
    // unnoticed.
    e.uncompressed_size = 0x123456789ull;
    e.compressed_size = 0x100000001ull;
    std::string b;
    append_local_header(b, e);
    ASSERT_EQ(b.size(), 50u + 5 + 17);
    EXPECT_EQ(le16(b, 4), 45);
    // Both 32-bit fields hold only the marker, which sends a reader to the zip64 block for the
    // real sizes.
    EXPECT_EQ(le32(b, 18), 0xFFFFFFFFu);
    EXPECT_EQ(le32(b, 22), 0xFFFFFFFFu);
    EXPECT_EQ(le16(b, 28), 17 + 20);
    expect_local_times_block(b, 35);
    // The zip64 block follows the times block: 30 + 5 + 17 = 52. It takes 20 bytes, 4 for id and
    // length and 16 for the two sizes.
    EXPECT_EQ(le16(b, 52), 1);
    EXPECT_EQ(le16(b, 54), 16);
    // The uncompressed size comes first here, the reverse of the 32-bit fields at 18 and 22, where
    // the compressed size leads.
    EXPECT_EQ(le64(b, 56), 0x123456789ull);
    EXPECT_EQ(le64(b, 64), 0x100000001ull);
}

TEST(ZipRecordsTest, DataDescriptors) {
    ZipEntry e = sample_entry();
    std::string b;
    append_data_descriptor(b, e);
    ASSERT_EQ(b.size(), 16u);
    EXPECT_EQ(le32(b, 0), 0x08074B50u);
    EXPECT_EQ(le32(b, 4), 0x11223344u);
    EXPECT_EQ(le32(b, 8), 10u);
    EXPECT_EQ(le32(b, 12), 20u);
    // After a zip64 local header the sizes take 8 bytes each.
    e.zip64_local = true;
    // The append functions add to what the string holds, so it is emptied to let the offsets count
    // from 0 again.
    b.clear();
    append_data_descriptor(b, e);
    // Signature and checksum keep their 8 bytes and the sizes grow from 4 to 8 each: 8 + 16 = 24.
    // The values stay small, so the local header's choice alone sets the width, not the size of
    // the numbers.
    ASSERT_EQ(b.size(), 24u);
    EXPECT_EQ(le64(b, 8), 10u);
    EXPECT_EQ(le64(b, 16), 20u);
}

TEST(ZipRecordsTest, ClassicCentralHeader) {
    std::string b;
    append_central_header(b, sample_entry(), false);
    // The central times block is 9 bytes, not 17: id, length, flags and the modification time
    // alone.
    ASSERT_EQ(b.size(), 46u + 5 + 9);
    EXPECT_EQ(le32(b, 0), 0x02014B50u);
    EXPECT_EQ(le16(b, 4), 0x0B17);
    EXPECT_EQ(le16(b, 6), 20);
    EXPECT_EQ(le16(b, 8), 0x0002);
    EXPECT_EQ(le16(b, 10), 8);
    // Read as one little-endian number, the time at 12 and the date at 14 give back dos_date_time
    // whole.
    EXPECT_EQ(le32(b, 12), 0x5264528Fu);
    EXPECT_EQ(le32(b, 16), 0x11223344u);
    EXPECT_EQ(le32(b, 20), 10u);
    EXPECT_EQ(le32(b, 24), 20u);
    EXPECT_EQ(le16(b, 28), 5);
    EXPECT_EQ(le16(b, 30), 9);
    EXPECT_EQ(le16(b, 32), 0); // comment
    EXPECT_EQ(le16(b, 34), 0); // disk
    EXPECT_EQ(le16(b, 36), 0); // internal attributes
    EXPECT_EQ(le32(b, 38), 0x81800020u);
    EXPECT_EQ(le32(b, 42), 0x1000u);
    EXPECT_EQ(b.substr(46, 5), "a.txt");
    EXPECT_EQ(b.substr(51, 2), "UT");
    // One flags byte and one 4-byte time, although the flags name three times.
    EXPECT_EQ(le16(b, 53), 5);
    EXPECT_EQ(static_cast<uint8_t>(b[55]), 7); // the flags still name all three times
    EXPECT_EQ(le32(b, 56), 1614853231u);
}

// Times the "UT" block cannot hold are left out, flag bit and all; a block with none goes, and
// a zip64 block then follows the name directly.
TEST(ZipRecordsTest, TimesBlocksHoldOnlyThePresentTimes) {
    ZipEntry e = sample_entry();
    // Only the access time is present, so the local block shrinks to 4 + 1 + 4 = 9 bytes and its
    // flags to 2.
    e.times = {std::nullopt, 1614853232, std::nullopt};
    std::string b;
    append_local_header(b, e);
    ASSERT_EQ(b.size(), 30u + 5 + 9);
    EXPECT_EQ(le16(b, 28), 9);
    EXPECT_EQ(b.substr(35, 2), "UT");
    EXPECT_EQ(le16(b, 37), 5);
    EXPECT_EQ(static_cast<uint8_t>(b[39]), 2);
    EXPECT_EQ(le32(b, 40), 1614853232u);
    b.clear();
    append_central_header(b, e, false);
    ASSERT_EQ(b.size(), 46u + 5 + 5);
    EXPECT_EQ(le16(b, 30), 5);
    // The central block has room for the modification time only. Without one, just the flags byte
    // is left, which makes a length of 1 and a block of 5 bytes.
    EXPECT_EQ(le16(b, 53), 1);
    EXPECT_EQ(static_cast<uint8_t>(b[55]), 2); // no modification time, the local flags

    e.times = {};
    e.zip64_local = true;
    b.clear();
    append_local_header(b, e);
    // 30 fixed bytes and a 20-byte zip64 block around the name; nothing remains of the times
    // block.
    ASSERT_EQ(b.size(), 50u + 5);
    EXPECT_EQ(le16(b, 28), 20);
    EXPECT_EQ(le16(b, 35), 1); // the zip64 block
    b.clear();
    append_central_header(b, e, true);
    // 4 bytes of id and length and 8 for the uncompressed size; the compressed size and the offset
    // still fit their 32-bit fields.
    EXPECT_EQ(le16(b, 30), 12);
    EXPECT_EQ(le16(b, 46 + 5), 1);
}

TEST(ZipRecordsTest, Zip64CentralHeaders) {
    // One central header: the values put in, what the 32-bit fields at 20 and 42 must show, and
    // the 64-bit values the zip64 block must hold in their order.
    struct row {
        const char* label;
        bool zip64_archive;
        uint64_t compressed;
        uint64_t offset;
        uint32_t compressed32;
        uint32_t offset32;
        std::vector<uint64_t> block; // after the uncompressed size
    };
    // The uncompressed size of 20 moves to the block in each row, while the compressed size and
    // the offset move only when they reach 0xFFFFFFFF. The last row shows that one big offset
    // brings in the block without a zip64 archive.
    const row rows[] = {
        {"tiny file in a zip64 archive", true, 10, 0x1000, 10, 0x1000, {}},
        {"big compressed size", true, 0x100000000ull, 0x1000, 0xFFFFFFFF, 0x1000, {0x100000000ull}},
        {"big offset", true, 10, 0x100000010ull, 10, 0xFFFFFFFF, {0x100000010ull}},
        {"both big", true, 0x1FFFFFFFFull, 0x200000000ull, 0xFFFFFFFF, 0xFFFFFFFF, {0x1FFFFFFFFull, 0x200000000ull}},
        {"0xFFFFFFFF itself is a marker", true, 0xFFFFFFFFull, 0x1000, 0xFFFFFFFF, 0x1000, {0xFFFFFFFFull}},
        {"big offset in a classic archive", false, 10, 0x100000000ull, 10, 0xFFFFFFFF, {0x100000000ull}},
    };
    for (const row& r : rows) {
        ZipEntry e = sample_entry();
        e.compressed_size = r.compressed;
        e.local_header_offset = r.offset;
        std::string b;
        append_central_header(b, e, r.zip64_archive);
        // 4 bytes of id and length, 8 for the uncompressed size and 8 for each further value. With
        // both big that is 12 + 16 = 28, and the block's own length field says 24.
        const size_t block_size = 12 + 8 * r.block.size();
        ASSERT_EQ(b.size(), 46u + 5 + 9 + block_size) << r.label;
        EXPECT_EQ(le16(b, 6), 45) << r.label;
        EXPECT_EQ(le32(b, 20), r.compressed32) << r.label;
        EXPECT_EQ(le32(b, 24), 0xFFFFFFFFu) << r.label;
        EXPECT_EQ(le16(b, 30), 9 + block_size) << r.label;
        EXPECT_EQ(le32(b, 42), r.offset32) << r.label;
        EXPECT_EQ(le16(b, 60), 1) << r.label;
        EXPECT_EQ(le16(b, 62), block_size - 4) << r.label;
        EXPECT_EQ(le64(b, 64), 20u) << r.label;
        for (size_t i = 0; i < r.block.size(); ++i) {
            // The block starts at 46 + 5 + 9 = 60, so the further values begin at 60 + 4 + 8 = 72.
            // A value that stayed in its 32-bit field leaves no gap: a big offset alone stands at
            // 72 too.
            EXPECT_EQ(le64(b, 72 + 8 * i), r.block[i]) << r.label;
        }
    }
}

TEST(ZipRecordsTest, ClassicArchiveEntriesNeedZip64OnlyWhereValuesDo) {
    ZipEntry e = sample_entry();
    EXPECT_FALSE(needs_zip64_central(e));
    // The largest offset that a 32-bit field can state; one more is the marker and can no longer
    // mean itself.
    e.local_header_offset = 0xFFFFFFFE;
    EXPECT_FALSE(needs_zip64_central(e));
    e.local_header_offset = 0xFFFFFFFF;
    EXPECT_TRUE(needs_zip64_central(e));
    // A fresh entry each time, so that a single condition is responsible for the answer.
    e = sample_entry();
    e.uncompressed_size = 0x100000000ull;
    EXPECT_TRUE(needs_zip64_central(e));
    e = sample_entry();
    // Small values do not matter once the local header is in zip64 form.
    e.zip64_local = true;
    EXPECT_TRUE(needs_zip64_central(e));
}

TEST(ZipRecordsTest, ClassicEndRecord) {
    std::string b;
    // The arguments are the number of entries, the size of the central directory and its offset.
    append_end_records(b, 3, 0x150, 0x2000, false);
    ASSERT_EQ(b.size(), 22u);
    EXPECT_EQ(le32(b, 0), 0x06054B50u);
    EXPECT_EQ(le16(b, 4), 0);
    EXPECT_EQ(le16(b, 6), 0);
    // The count appears twice, for this disk and for the whole archive, which agree because the
    // archive is a single disk.
    EXPECT_EQ(le16(b, 8), 3);
    EXPECT_EQ(le16(b, 10), 3);
    EXPECT_EQ(le32(b, 12), 0x150u);
    EXPECT_EQ(le32(b, 16), 0x2000u);
    EXPECT_EQ(le16(b, 20), 0);
}

TEST(ZipRecordsTest, Zip64EndRecords) {
    // The arguments of one call and the 16-bit count expected in the classic record: the real
    // count up to 65534, 0xFFFF from there on.
    struct row {
        bool zip64_archive;
        uint64_t entries;
        uint64_t size;
        uint64_t offset;
        uint16_t classic_count;
    };
    // Zip64 records appear either because the archive asks for them, as in the first row, or
    // because a count, size or offset reaches its limit in a classic one.
    const row rows[] = {
        {true, 3, 0x150, 0x2000, 3},
        {false, 65535, 0x150, 0x2000, 0xFFFF},
        {false, 65536, 0x150, 0x2000, 0xFFFF}, // not the low 16 bits (0)
        {true, 70000, 0x150, 0x2000, 0xFFFF},
        {false, 5, 0x150, 0x100000000ull, 5},
        {false, 5, 0xFFFFFFFF, 0x2000, 5},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        const row& r = rows[i];
        std::string b;
        append_end_records(b, r.entries, r.size, r.offset, r.zip64_archive);
        // The zip64 end record of 56 bytes, its locator of 20 and the classic end record of 22.
        ASSERT_EQ(b.size(), 98u) << "row " << i;
        EXPECT_EQ(le32(b, 0), 0x06064B50u) << "row " << i;
        // The record states its size without its signature and this field: 56 - 12 = 44.
        EXPECT_EQ(le64(b, 4), 44u) << "row " << i;
        EXPECT_EQ(le16(b, 12), 0x0B17) << "row " << i;
        EXPECT_EQ(le16(b, 14), 45) << "row " << i;
        EXPECT_EQ(le32(b, 16), 0u) << "row " << i;
        EXPECT_EQ(le32(b, 20), 0u) << "row " << i;
        EXPECT_EQ(le64(b, 24), r.entries) << "row " << i;
        EXPECT_EQ(le64(b, 32), r.entries) << "row " << i;
        EXPECT_EQ(le64(b, 40), r.size) << "row " << i;
        EXPECT_EQ(le64(b, 48), r.offset) << "row " << i;
        EXPECT_EQ(le32(b, 56), 0x07064B50u) << "row " << i;
        EXPECT_EQ(le32(b, 60), 0u) << "row " << i;
        // The locator gives the position of the zip64 end record, directly behind the central
        // directory: 0x2000 + 0x150 = 0x2150 in the first row.
        EXPECT_EQ(le64(b, 64), r.offset + r.size) << "row " << i;
        EXPECT_EQ(le32(b, 72), 1u) << "row " << i;
        EXPECT_EQ(le32(b, 76), 0x06054B50u) << "row " << i;
        EXPECT_EQ(le16(b, 84), r.classic_count) << "row " << i;
        EXPECT_EQ(le16(b, 86), r.classic_count) << "row " << i;
        // Size and offset are markers in each row, even where they would fit, unlike the count
        // above.
        EXPECT_EQ(le32(b, 88), 0xFFFFFFFFu) << "row " << i;
        EXPECT_EQ(le32(b, 92), 0xFFFFFFFFu) << "row " << i;
    }
}

TEST(ZipRecordsTest, ClassicArchivesKeepTheClassicEndBelowTheLimits) {
    // The highest values that still fit; each line below puts a single argument on its limit.
    EXPECT_FALSE(needs_zip64_end(65534, 0xFFFFFFFE, 0xFFFFFFFE));
    EXPECT_TRUE(needs_zip64_end(65535, 0, 0));
    EXPECT_TRUE(needs_zip64_end(1, 0xFFFFFFFF, 0));
    EXPECT_TRUE(needs_zip64_end(1, 0, 0xFFFFFFFF));
}

} // namespace
} // namespace zel::zip
