// The zip writer end to end on real files: the fixed field values of every entry, zip64
// archives, names, the result codes of refused additions, read errors, cancellation,
// passwords and the zip64 local header of near-4 GiB sources.
#include "app/zip/crc32_update.h"
#include "app/zip/tests/deflate_test_support.h"
#include "app/zip/tests/zip_test_files.h"
#include "app/zip/tests/zip_test_reader.h"
#include "app/zip/zip_result.h"
#include "app/zip/zip_writer.h"
#include "framework/core/tests/log_test_support.h"
#include "framework/core/tests/temp_test_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace zel::zip {
namespace {

using test_support::inflate_raw;
using test_support::le16;
using test_support::le32;
using test_support::le64;
using test_support::read_test_zip;
using test_support::scripted_source;
using test_support::test_entry;
using test_support::test_folder;
using test_support::test_zip;

// Runs the CRC over the whole string in one call, from 0, which gives an independent value to
// compare with the CRC fields the writer stored.
uint32_t crc_of(const std::string& bytes) {
    return crc32_update(0, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// A FILETIME counts 100 ns units from 1601; 116444736000000000 of them lie before 1970, and
// 10000000 make a second. The result is cut to 32 bits without a range check, so this serves only
// times from 1970 to early 2106. The test of times outside that range has its own conversion,
// field_seconds.
uint32_t unix_seconds(const FILETIME& time) {
    const int64_t value = static_cast<int64_t>(uint64_t{time.dwHighDateTime} << 32 | time.dwLowDateTime);
    return static_cast<uint32_t>((value - 116444736000000000) / 10000000);
}

// Gives each test its own folder, archive path and progress object. A test calls create(), adds
// entries and hands the handle to close_and_read(), after which it must not use the handle again.
class ZipWriterTest : public testing::Test {
protected:
    // Writes the archive, closes it and reads it back.
    test_zip close_and_read(ZipHandle* zip, uint32_t expected_close = result::success) {
        EXPECT_EQ(close_zip(zip), expected_close);
        // The close has to leave its code in the global result as well as return it, as the other
        // calls do.
        EXPECT_EQ(zip_last_result.load(), expected_close);
        const std::optional<test_zip> read = read_test_zip(test_support::read_whole_file(archive));
        EXPECT_TRUE(read.has_value());
        // An unreadable archive yields an empty test_zip, so the caller's check of the entry count
        // fails instead of the test reading through an empty optional.
        return read.value_or(test_zip{});
    }

    // An archive is always made as a new file: one made before in the test goes first.
    ZipHandle* create(bool zip64 = false, const char* password = nullptr) {
        // create_archive_file opens with CREATE_NEW, which fails on a path that is taken, so a
        // second create() in one test would get null without this. The first time there is nothing
        // to delete, and the failure is ignored.
        DeleteFileW(archive.c_str());
        ZipHandle* zip = create_zip(archive.c_str(), password, zip64, progress);
        EXPECT_NE(zip, nullptr);
        EXPECT_EQ(zip_last_result.load(), result::success);
        return zip;
    }

    // Must be declared before archive, whose initializer calls folder.path().
    test_folder folder;
    std::wstring archive = folder.path(L"out.zip");
    // Shared by all archives of a test: added_files goes on counting and cancelled stays set until
    // the test changes it. The writer watches cancelled while it works, so a test can raise it in
    // the middle of an addition.
    PackageProgress progress;
};

TEST_F(ZipWriterTest, PackageEntriesCarryTheFixedFieldsAndNoDescriptors) {
    const FILETIME times[3] = {test_support::utc_file_time(2020, 5, 6, 7, 8, 9),    // created
                               test_support::utc_file_time(2021, 3, 5, 11, 0, 0),   // accessed
                               test_support::utc_file_time(2021, 3, 4, 10, 20, 31)}; // written
    struct source {
        std::wstring name;
        std::wstring file;
        std::string content;
        std::string archive_name;
        uint16_t method;
        uint16_t flags;
        BY_HANDLE_FILE_INFORMATION info; // before the writer reads the file (reading moves the access time)
    };
    // One row for each way data is kept: deflated text (method 8), a file stored because of its
    // extension, in capitals to show that case does not matter (method 0), and an empty file,
    // which is still deflated. Backslashes in the given names become slashes in the archive.
    source sources[] = {
        {L"logs\\app\\trace.log", L"trace.log", test_support::text_like(50000, 1), "logs/app/trace.log", 8, 0x0002, {}},
        {L"dumps\\dump.ZIP", L"dump.bin", test_support::random_bytes(40000, 2), "dumps/dump.ZIP", 0, 0x0000, {}},
        {L"empty.txt", L"empty.txt", "", "empty.txt", 8, 0x0002, {}},
    };
    ZipHandle* zip = create();
    for (source& s : sources) {
        // From here on s.file is the full path of the written file, no longer the short name from
        // the table.
        s.file = folder.write(s.file, s.content, times);
        s.info = test_support::file_information(s.file);
        ASSERT_EQ(zip_add(zip, s.name.c_str(), s.file.c_str()), result::success);
        EXPECT_EQ(zip_last_result.load(), result::success);
    }
    EXPECT_EQ(progress.added_files.load(), 3u);
    const test_zip read = close_and_read(zip);
    ASSERT_EQ(read.entries.size(), 3u);
    EXPECT_FALSE(read.zip64_end);
    // 22 bytes is the classic end record alone, without an archive comment or zip64 records.
    EXPECT_EQ(read.end_records.size(), 22u);

    for (size_t i = 0; i < 3; ++i) {
        const source& s = sources[i];
        const test_entry& e = read.entries[i];
        const BY_HANDLE_FILE_INFORMATION& info = s.info;
        // The local header comes before the data, yet it must hold the same final CRC and sizes as
        // the central one. That is why these entries need no descriptor.
        for (const test_support::test_header* h : {&e.central, &e.local}) {
            EXPECT_EQ(h->name, s.archive_name);
            EXPECT_EQ(h->version_needed, 20);
            EXPECT_EQ(h->flags, s.flags) << s.archive_name;
            EXPECT_EQ(h->method, s.method) << s.archive_name;
            // DOS form of 2021-03-04 10:20:31: the year counts from 1980 (41), and seconds are
            // kept in steps of two, so 31 becomes 15 and reads back as 30. The hour is the UTC
            // hour that was set, so the result must not depend on the machine's time zone.
            EXPECT_EQ(h->dos_time_date, uint32_t{41 << 9 | 3 << 5 | 4} << 16 | (10 << 11 | 20 << 5 | 15));
            EXPECT_EQ(h->crc, crc_of(s.content));
            EXPECT_EQ(h->compressed_size32, e.data.size());
            EXPECT_EQ(h->uncompressed_size32, s.content.size());
        }
        EXPECT_EQ(e.central.version_made_by, 0x0B17);
        EXPECT_TRUE(e.descriptor.empty());
        // The high half is a Unix mode: 0x8000 for a regular file, 0x0100 for owner read, 0x0080
        // for owner write. The low half keeps only the read-only, hidden, system, directory and
        // archive bits of the Windows attributes.
        EXPECT_EQ(e.central.external_attributes, (0x8100u | 0x80u) << 16 | (info.dwFileAttributes & 0x37));
        // Each extra area holds just the time block: a 4-byte block header plus 5 bytes in the
        // central directory, or plus 13 (a flag byte and three 4-byte times) in the local header.
        EXPECT_EQ(e.central.extra.size(), 9u);
        EXPECT_EQ(e.local.extra.size(), 17u);
        const std::string& local_times = e.local.extra_blocks.at(0x5455);
        ASSERT_EQ(local_times.size(), 13u);
        // One bit for each time present, in the order the times follow: written (1), accessed (2),
        // created (4).
        EXPECT_EQ(local_times[0], 7);
        EXPECT_EQ(le32(local_times, 1), 1614853231u);
        EXPECT_EQ(le32(local_times, 5), unix_seconds(info.ftLastAccessTime));
        EXPECT_EQ(unix_seconds(info.ftLastAccessTime), 1614942000u); // as set
        // Compared with what the system reports for the file, not with the time asked for, since
        // the system may report another creation time.
        EXPECT_EQ(le32(local_times, 9), unix_seconds(info.ftCreationTime));
        const std::string& central_times = e.central.extra_blocks.at(0x5455);
        ASSERT_EQ(central_times.size(), 5u);
        // The flags still name all three times although the central block carries only the written
        // one; its flag byte repeats that of the local block.
        EXPECT_EQ(central_times[0], 7);
        EXPECT_EQ(le32(central_times, 1), 1614853231u);
        // Stored data is wrapped in an optional so that both branches have one type; data that
        // fails to inflate then compares unequal instead of stopping the test.
        EXPECT_EQ(s.method == 0 ? std::optional<std::string>(e.data) : inflate_raw(e.data), s.content);
    }
    // The shortest deflate stream: a final block with fixed codes that holds only the end mark, 10
    // bits in two bytes. The length is given because the second byte is zero and would end a plain
    // literal.
    EXPECT_EQ(read.entries[2].data, std::string("\x03\x00", 2));
}

TEST_F(ZipWriterTest, Zip64ArchivesUseTheZip64FormOfEveryRecord) {
    const std::string small = "tiny";
    const std::string text = test_support::text_like(20000, 3);
    ZipHandle* zip = create(true);
    ASSERT_EQ(zip_add(zip, L"a.txt", folder.write(L"a.txt", small).c_str()), result::success);
    ASSERT_EQ(zip_add(zip, L"b.gz", folder.write(L"b.gz", text).c_str()), result::success);
    const test_zip read = close_and_read(zip);
    ASSERT_EQ(read.entries.size(), 2u);
    EXPECT_TRUE(read.zip64_end);
    // 56 bytes of zip64 end record, 20 of its locator and 22 of the classic end record. The
    // classic record therefore starts at 76, and the reads below rely on this size.
    ASSERT_EQ(read.end_records.size(), 98u);
    EXPECT_EQ(le16(read.end_records, 76 + 8), 2);
    // The directory's size and offset are filled with ones even in this tiny archive, which sends
    // readers to the zip64 record. The entry count above keeps its real value.
    EXPECT_EQ(le32(read.end_records, 76 + 12), 0xFFFFFFFFu);
    EXPECT_EQ(le32(read.end_records, 76 + 16), 0xFFFFFFFFu);
    const std::string contents[] = {small, text};
    for (size_t i = 0; i < 2; ++i) {
        const test_entry& e = read.entries[i];
        EXPECT_EQ(e.local.version_needed, 45);
        EXPECT_EQ(e.local.compressed_size32, 0xFFFFFFFFu);
        EXPECT_EQ(e.local.uncompressed_size32, 0xFFFFFFFFu);
        // Block 1 is the zip64 block. In a local header it holds both sizes, uncompressed first, 8
        // bytes each.
        const std::string& local64 = e.local.extra_blocks.at(1);
        ASSERT_EQ(local64.size(), 16u);
        EXPECT_EQ(le64(local64, 0), contents[i].size());
        EXPECT_EQ(le64(local64, 8), e.data.size());
        EXPECT_EQ(e.central.version_needed, 45);
        EXPECT_EQ(e.central.uncompressed_size32, 0xFFFFFFFFu);
        // Unlike the local header, the central one keeps the compressed size in its 32-bit field,
        // so its zip64 block needs only the 8-byte uncompressed size.
        EXPECT_EQ(e.central.compressed_size32, e.data.size());
        EXPECT_EQ(e.central.extra_blocks.at(1).size(), 8u); // 12 bytes with its header
        EXPECT_EQ(e.uncompressed_size, contents[i].size());
        EXPECT_EQ(e.central.crc, crc_of(contents[i]));
    }
    EXPECT_EQ(inflate_raw(read.entries[0].data), small);
    // The text would deflate well but is stored unchanged: the .gz name decides the method, not
    // the content.
    EXPECT_EQ(read.entries[1].data, text);
}

// The "UT" field holds Unix seconds in 32 bits, which unzip and 7-Zip read from 1970 to
// 2106-02-07 06:28:15: a time outside them is left out (its flag bit clear), so that readers
// take the DOS time instead of a wrapped one.
TEST_F(ZipWriterTest, TimesTheUtFieldCannotHoldAreLeftOut) {
    struct row {
        FILETIME accessed;
        FILETIME written;
        uint32_t dos_date_time;
    };
    const FILETIME in_range = test_support::utc_file_time(2021, 3, 5, 11, 0, 0);
    const FILETIME far_future = test_support::utc_file_time(2250, 1, 1, 0, 0, 0);
    // The last moment DOS fields can hold, 2107-12-31 23:59:58 (127 years after 1980, 29
    // two-second steps). Times beyond it, such as those in 2250, are expected to be held at this
    // value.
    const uint32_t latest_dos = uint32_t{127 << 9 | 12 << 5 | 31} << 16 | (23 << 11 | 59 << 5 | 29);
    // 2106-02-07 06:28 without its seconds. The rows add them in two-second steps: 15 / 2 gives 7
    // and 16 / 2 gives 8.
    const uint32_t last_second_dos = uint32_t{126 << 9 | 2 << 5 | 7} << 16 | (6 << 11 | 28 << 5);
    // Rows 1 and 2 stand on both sides of the limit: 06:28:15 is second 0xFFFFFFFF, the last that
    // fits, and 06:28:16 is one too many. Row 3 has an access time before 1970 with a good written
    // time, and row 4 has neither in range.
    const row rows[] = {
        {in_range, far_future, latest_dos},
        {in_range, test_support::utc_file_time(2106, 2, 7, 6, 28, 15), last_second_dos | 7},
        {in_range, test_support::utc_file_time(2106, 2, 7, 6, 28, 16), last_second_dos | 8},
        {test_support::utc_file_time(1960, 1, 1, 0, 0, 0), test_support::utc_file_time(2021, 3, 4, 10, 20, 31),
         uint32_t{41 << 9 | 3 << 5 | 4} << 16 | (10 << 11 | 20 << 5 | 15)},
        {far_future, far_future, latest_dos},
    };
    // The seconds a time has in the field, or none. The creation time cannot be set here (the
    // system may report the last write for it), so it is taken as the system reports it.
    const auto field_seconds = [](const FILETIME& time) -> std::optional<uint32_t> {
        // Worked out in signed 64 bits, so that a time before 1970 comes out negative and one
        // after 2106 stays above 0xFFFFFFFF. A cast to 32 bits before the check would make both
        // look valid.
        const int64_t units = static_cast<int64_t>(uint64_t{time.dwHighDateTime} << 32 | time.dwLowDateTime);
        const int64_t seconds = (units - 116444736000000000) / 10000000;
        return seconds >= 0 && seconds <= 0xFFFFFFFF ? std::optional<uint32_t>(static_cast<uint32_t>(seconds))
                                                     : std::nullopt;
    };
    ZipHandle* zip = create();
    std::vector<BY_HANDLE_FILE_INFORMATION> infos;
    for (size_t i = 0; i < std::size(rows); ++i) {
        const FILETIME times[3] = {{}, rows[i].accessed, rows[i].written}; // the creation time stays
        const std::wstring file = folder.write(L"t" + std::to_wstring(i) + L".txt", "times", times);
        // Taken before zip_add, for the creation time that the expected block is built from below.
        infos.push_back(test_support::file_information(file));
        ASSERT_EQ(zip_add(zip, (L"t" + std::to_wstring(i) + L".txt").c_str(), file.c_str()), result::success);
    }
    const test_zip read = close_and_read(zip);
    ASSERT_EQ(read.entries.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        const test_entry& e = read.entries[i];
        // In the order of the flag bits and of the values in the block, so the index t serves for
        // both in the loop below.
        const std::optional<uint32_t> times[3] = {field_seconds(rows[i].written), field_seconds(rows[i].accessed),
                                                  field_seconds(infos[i].ftCreationTime)};
        // Makes sure the file system really kept the unusual time; otherwise the checks below
        // would test some other one.
        EXPECT_EQ(infos[i].ftLastWriteTime.dwLowDateTime, rows[i].written.dwLowDateTime) << "row " << i << ": as set";
        EXPECT_EQ(times[0].has_value(), i == 1 || i == 3) << "row " << i;
        EXPECT_EQ(times[1].has_value(), i <= 2) << "row " << i;
        // Builds the expected block: a flag byte, then the seconds of each time that fits. With a
        // creation time in range, row 3 gets flags 1 | 4 = 5 and 1 + 4 + 4 = 9 bytes, the access
        // time leaving no gap.
        std::string local_times(1, '\0');
        std::string central_times;
        for (size_t t = 0; t < 3; ++t) {
            if (times[t]) {
                local_times[0] = static_cast<char>(local_times[0] | 1 << t);
                // Copies the value as it lies in memory, which matches the field because Windows
                // machines are little-endian.
                local_times.append(reinterpret_cast<const char*>(&*times[t]), 4);
            }
        }
        // The central block has the same flag byte but only the written time. When that time is
        // left out, as in row 0, the flag byte stands alone.
        central_times = local_times.substr(0, times[0] ? 5 : 1);
        const bool any_time = local_times.size() > 1; // else the field goes entirely
        // Returns "none" for a missing block, so that an absent block and an empty one do not
        // compare equal.
        const auto block = [](const test_support::test_header& header) {
            const auto found = header.extra_blocks.find(0x5455);
            return found == header.extra_blocks.end() ? std::string("none") : found->second;
        };
        EXPECT_EQ(block(e.local), any_time ? local_times : "none") << "row " << i;
        EXPECT_EQ(block(e.central), any_time ? central_times : "none") << "row " << i;
        EXPECT_EQ(e.local.extra.size(), any_time ? 4 + local_times.size() : 0) << "row " << i;
        EXPECT_EQ(e.central.extra.size(), any_time ? 4 + central_times.size() : 0) << "row " << i;
        // The DOS time is there whether or not the extra block could hold the written time, since
        // it is what readers fall back on.
        EXPECT_EQ(e.central.dos_time_date, rows[i].dos_date_time) << "row " << i;
        EXPECT_EQ(e.local.dos_time_date, rows[i].dos_date_time) << "row " << i;
    }
}

TEST_F(ZipWriterTest, NamesAreCutAndNonAsciiNamesAreMarkedUtf8) {
    struct row {
        std::wstring name;
        std::string field;
        uint16_t flags;
    };
    // The first name has non-ASCII letters and gets bit 0x0800 beside 0x0002; the second is cut
    // from 300 characters to 259. The third has .zip only in its folder part, and its flags are
    // those of a deflated entry, so only the last part's extension counts.
    const row rows[] = {
        {L"M\u00fcller\\\u65e5\u672c.txt", "M\xc3\xbcller/\xe6\x97\xa5\xe6\x9c\xac.txt", 0x0802},
        {std::wstring(300, L'n'), std::string(259, 'n'), 0x0002},
        {L"folder.zip\\readme", "folder.zip/readme", 0x0002},
    };
    const std::wstring source = folder.write(L"s.txt", "content");
    ZipHandle* zip = create();
    for (const row& r : rows) {
        ASSERT_EQ(zip_add(zip, r.name.c_str(), source.c_str()), result::success);
    }
    const test_zip read = close_and_read(zip);
    ASSERT_EQ(read.entries.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(read.entries[i].central.name, rows[i].field) << "row " << i;
        EXPECT_EQ(read.entries[i].local.name, rows[i].field) << "row " << i;
        EXPECT_EQ(read.entries[i].central.flags, rows[i].flags) << "row " << i;
        EXPECT_EQ(read.entries[i].local.flags, rows[i].flags) << "row " << i;
    }
}

TEST_F(ZipWriterTest, RefusedAdditionsLeaveTheArchiveWhole) {
    const std::wstring good = folder.write(L"good.txt", "good");
    const std::wstring held = folder.write(L"held.txt", "held");
    CreateDirectoryW(folder.path(L"sub").c_str(), nullptr);
    // This handle shares reading and writing, so it does not itself keep a reader out. The
    // addition is refused because the writer's own open does not accept a file that someone has
    // open for writing. The handle must live until the rows have run.
    const win::unique_handle writer(CreateFileW(held.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(writer);

    ZipHandle* zip = create();
    ZipHandle foreign;
    // A tag that create_zip did not give this handle; the call has to notice it before it uses
    // anything else in the handle.
    foreign.tag = 3;
    struct row {
        const char* label;
        ZipHandle* handle;
        const wchar_t* name;
        std::wstring source;
        // Needed because a std::wstring cannot stand for a null pointer; when set, the source
        // column is ignored.
        bool null_source;
        uint32_t code;
    };
    const row rows[] = {
        {"no handle", nullptr, L"x", good, false, result::bad_arguments},
        {"foreign handle", &foreign, L"x", good, false, result::mixed_use},
        {"no name", zip, nullptr, good, false, result::bad_arguments},
        {"empty name", zip, L"", good, false, result::bad_arguments},
        {"nothing but dot parts", zip, L"..\\.\\", good, false, result::bad_arguments},
        {"no source", zip, L"x", L"", true, result::bad_arguments},
        {"missing source", zip, L"x", folder.path(L"missing.txt"), false, result::cannot_open},
        {"folder", zip, L"x", folder.path(L"sub"), false, result::cannot_open},
        {"file being written", zip, L"x", held, false, result::cannot_open},
    };
    // One good addition before the refusals and one after them show that a refusal neither harms
    // earlier entries nor blocks later ones.
    ASSERT_EQ(zip_add(zip, L"first.txt", good.c_str()), result::success);
    for (const row& r : rows) {
        EXPECT_EQ(zip_add(r.handle, r.name, r.null_source ? nullptr : r.source.c_str()), r.code) << r.label;
        EXPECT_EQ(zip_last_result.load(), r.code) << r.label;
    }
    ASSERT_EQ(zip_add(zip, L"last.txt", good.c_str()), result::success);
    // Refused additions are not counted.
    EXPECT_EQ(progress.added_files.load(), 2u);
    const test_zip read = close_and_read(zip);
    ASSERT_EQ(read.entries.size(), 2u);
    EXPECT_EQ(read.entries[1].central.name, "last.txt");
}

TEST_F(ZipWriterTest, AdditionsEndWithTheCentralDirectory) {
    const std::wstring source = folder.write(L"a.txt", "a");
    ZipHandle* zip = create();
    ASSERT_EQ(zip_add(zip, L"a.txt", source.c_str()), result::success);
    // Called on the writer directly, to reach the state between a written directory and the close,
    // which the handle functions alone do not stop at.
    EXPECT_EQ(zip_write_central_directory(*zip->writer), result::success);
    EXPECT_EQ(zip_add(zip, L"b.txt", source.c_str()), result::already_ended);
    EXPECT_EQ(close_and_read(zip).entries.size(), 1u); // the directory is not written twice
}

TEST_F(ZipWriterTest, CreateAndCloseRefusals) {
    EXPECT_EQ(create_zip(folder.path(L"no\\such\\folder.zip").c_str(), nullptr, false, progress), nullptr);
    EXPECT_EQ(zip_last_result.load(), result::cannot_open);
    char text[zip_message_buffer_size];
    // use_last_result takes the code from zip_last_result, so this has to come before the next zip
    // call replaces it.
    format_zip_message(result::use_last_result, text);
    EXPECT_STREQ(text, "Couldn't create/open file");

    // A file already at the path is never written over: it may be anyone's.
    const std::wstring taken = folder.path(L"taken.zip");
    ASSERT_TRUE(zel::test_support::write_file(taken, "someone's file"));
    EXPECT_EQ(create_zip(taken.c_str(), nullptr, false, progress), nullptr);
    EXPECT_EQ(zip_last_result.load(), result::cannot_open);
    EXPECT_EQ(test_support::read_whole_file(taken), "someone's file");

    EXPECT_EQ(close_zip(nullptr), result::bad_arguments);
    ZipHandle foreign;
    foreign.tag = 0;
    // The handle lives on the stack, so a close that freed it would break the test.
    EXPECT_EQ(close_zip(&foreign), result::mixed_use); // left alone, not freed
    EXPECT_EQ(zip_last_result.load(), result::mixed_use);
}

TEST_F(ZipWriterTest, ReadErrorsFailTheAdditionAndLeaveItOut) {
    const std::string content = test_support::text_like(100000, 4);
    ZipHandle* zip = create();
    // One deflated and one stored entry, since the two methods read their source in different
    // ways.
    for (const wchar_t* name : {L"broken.txt", L"broken.gz"}) {
        const zel::test_support::debugger_capture log; // error lines reach the debugger
        scripted_source broken(content, content.size());
        // The first read delivers and a later one fails, so the error comes when part of the entry
        // may already be written. That part must not show up in the finished archive.
        broken.before_read = [](uint32_t reads) { return reads < 2; };
        EXPECT_EQ(zip_add_source(zip, name, broken), result::read_failed);
        const std::vector<std::string> lines = log.texts();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
            return line.find("Error reading file 'scripted' (error 30)") != std::string::npos;
        }));
    }
    scripted_source fine(content, content.size());
    // A failed read spoils only its own entry: the writer keeps no lasting error for it, as it
    // does for a cancel, and the next addition works.
    ASSERT_EQ(zip_add_source(zip, L"fine.txt", fine), result::success);
    EXPECT_EQ(progress.added_files.load(), 1u);
    const test_zip read = close_and_read(zip);
    ASSERT_EQ(read.entries.size(), 1u);
    EXPECT_EQ(read.entries[0].central.name, "fine.txt");
    EXPECT_EQ(inflate_raw(read.entries[0].data), content);
}

TEST_F(ZipWriterTest, CancelFailsTheAdditionAndEveryLaterOne) {
    struct row {
        const wchar_t* name;
        uint32_t cancel_at_read; // the flag goes up while this read delivers
        uint32_t reads;          // reads until the writer stops
    };
    const row rows[] = {
        {L"big.zip", 1, 2},  // stored: the chunk just read is not written
        {L"big.txt", 2, 3},  // deflated: stops at the next input position, long before the next read
    };
    const std::string content = test_support::text_like(300000, 5);
    for (const row& r : rows) {
        // The flag is still up from the row before and would cancel this row's first addition.
        progress.cancelled = 0;
        ZipHandle* zip = create();
        scripted_source first("first", 5);
        ASSERT_EQ(zip_add_source(zip, L"first.txt", first), result::success);
        scripted_source big(content, content.size(), 20000);
        big.before_read = [&](uint32_t reads) {
            if (reads == r.cancel_at_read) {
                progress.cancelled = 1;
            }
            // The read itself succeeds, so the result can only come from the flag and not from a
            // read error.
            return true;
        };
        EXPECT_EQ(zip_add_source(zip, r.name, big), result::cancelled);
        EXPECT_EQ(big.reads(), r.reads);
        scripted_source later("later", 5);
        // The addition that was cut short reports cancelled; those after it report previous_error,
        // because record_entry_data has set the writer's lasting status.
        EXPECT_EQ(zip_add_source(zip, L"later.txt", later), result::previous_error);
        // The archive still gets a directory and can be read with the entries finished before the
        // cancel, but the close returns cancelled so that nobody takes it for whole.
        const test_zip read = close_and_read(zip, result::cancelled); // never reported complete
        ASSERT_EQ(read.entries.size(), 1u);
        EXPECT_EQ(read.entries[0].central.name, "first.txt");
    }
}

TEST_F(ZipWriterTest, PasswordEntriesAreEncryptedAndEndWithDescriptors) {
    const std::string text = test_support::text_like(30000, 6);
    const std::string packed = test_support::random_bytes(20000, 7);
    ZipHandle* zip = create(false, "secret");
    ASSERT_EQ(zip_add(zip, L"a.txt", folder.write(L"a.txt", text).c_str()), result::success);
    ASSERT_EQ(zip_add(zip, L"b.zip", folder.write(L"b.zip", packed).c_str()), result::success);
    const test_zip read = close_and_read(zip);
    ASSERT_EQ(read.entries.size(), 2u);
    const std::string contents[] = {text, packed};
    // Bit 0x0001 marks encryption and 0x0008 a descriptor after the data; the deflated entry has
    // 0x0002 as well.
    const uint16_t flags[] = {0x000B, 0x0009};
    for (size_t i = 0; i < 2; ++i) {
        const test_entry& e = read.entries[i];
        EXPECT_EQ(e.central.flags, flags[i]);
        EXPECT_EQ(e.local.flags, flags[i]);
        // A 4-byte signature, then the CRC and the compressed and uncompressed sizes, 4 bytes
        // each.
        ASSERT_EQ(e.descriptor.size(), 16u);
        EXPECT_EQ(le32(e.descriptor, 4), crc_of(contents[i]));
        // The compressed size includes the 12-byte encryption header, which e.data still has in
        // front.
        EXPECT_EQ(le32(e.descriptor, 8), e.data.size());
        EXPECT_EQ(le32(e.descriptor, 12), contents[i].size());
        EXPECT_EQ(e.local.crc, 0u); // not known when the local header was written
        std::string plain = e.data;
        // A new cipher for each entry, run from the first header byte: the keys step with every
        // plain byte, so skipping the header would spoil all that follows.
        zip_cipher cipher("secret");
        cipher.decrypt(reinterpret_cast<uint8_t*>(plain.data()), plain.size());
        // The last header byte repeats the high byte of the DOS time; this is how a reader tells a
        // wrong password early.
        EXPECT_EQ(static_cast<uint8_t>(plain[11]), (e.central.dos_time_date & 0xFFFF) >> 8);
        plain.erase(0, 12);
        EXPECT_EQ(i == 0 ? inflate_raw(plain) : std::optional<std::string>(plain), contents[i]);
    }
    // A stored entry's size is known beforehand, so its local header already gives 20000 + 12 =
    // 20012, while its CRC is still 0.
    EXPECT_EQ(read.entries[1].local.compressed_size32, packed.size() + 12);
}

TEST_F(ZipWriterTest, EncryptedStoredFileThatChangedSizeIsRefused) {
    ZipHandle* zip = create(false, "secret");
    // Reports 5 bytes but delivers 10. With encryption the local header has already promised the
    // stored size, so the addition must fail, and the archive closes well without the entry.
    scripted_source grown("0123456789", 5);
    EXPECT_EQ(zip_add_source(zip, L"grown.zip", grown), result::changed_mind);
    EXPECT_EQ(close_and_read(zip).entries.size(), 0u);
}

TEST_F(ZipWriterTest, FileThatChangedSizeIsRecordedAsRead) {
    ZipHandle* zip = create();
    // The same source without a password is accepted: the local header ends up with the 10 bytes
    // read, not the 5 reported.
    scripted_source grown("0123456789", 5);
    ASSERT_EQ(zip_add_source(zip, L"grown.zip", grown), result::success);
    const test_zip read = close_and_read(zip);
    ASSERT_EQ(read.entries.size(), 1u);
    EXPECT_EQ(read.entries[0].data, "0123456789");
    EXPECT_EQ(read.entries[0].local.uncompressed_size32, 10u);
}

TEST_F(ZipWriterTest, SourcesNearFourGigabytesGetZip64LocalHeadersInClassicArchives) {
    struct row {
        uint64_t reported_size;
        bool zip64;
    };
    // The sizes are 2 MiB below 4 GiB, 1 MiB below it, and 4 GiB itself. The form of the local
    // header follows the reported size, since it must be settled before the data is read, and it
    // changes already somewhat below the limit.
    const row rows[] = {{0xFFE00000, false}, {0xFFF00000, true}, {0x100000000ull, true}};
    ZipHandle* zip = create();
    for (const row& r : rows) {
        scripted_source source("a few bytes", r.reported_size);
        ASSERT_EQ(zip_add_source(zip, L"big.txt", source), result::success);
    }
    const test_zip read = close_and_read(zip);
    ASSERT_EQ(read.entries.size(), std::size(rows));
    // Zip64 entries alone do not turn the end of the archive into the zip64 form.
    EXPECT_FALSE(read.zip64_end);
    for (size_t i = 0; i < std::size(rows); ++i) {
        const test_entry& e = read.entries[i];
        EXPECT_EQ(e.local.version_needed, rows[i].zip64 ? 45 : 20) << "row " << i;
        EXPECT_EQ(e.local.extra_blocks.count(1), rows[i].zip64 ? 1u : 0u) << "row " << i;
        EXPECT_EQ(e.central.extra_blocks.count(1), rows[i].zip64 ? 1u : 0u) << "row " << i;
        EXPECT_EQ(e.uncompressed_size, 11u) << "row " << i; // what was read
        EXPECT_EQ(inflate_raw(e.data), "a few bytes") << "row " << i;
    }
}

TEST_F(ZipWriterTest, ReadOnlySourcesLoseTheOwnerWriteBit) {
    const std::wstring source = folder.write(L"ro.txt", "read only");
    ASSERT_TRUE(SetFileAttributesW(source.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    // Read back instead of assumed, so the expected value holds whatever other bits the file
    // system reports.
    const DWORD attributes = GetFileAttributesW(source.c_str());
    ZipHandle* zip = create();
    ASSERT_EQ(zip_add(zip, L"ro.txt", source.c_str()), result::success);
    const test_zip read = close_and_read(zip);
    ASSERT_EQ(read.entries.size(), 1u);
    // The mode is 0x8100 without 0x0080, the owner write bit that writable files get.
    EXPECT_EQ(read.entries[0].central.external_attributes, 0x8100u << 16 | (attributes & 0x37));
    // Confirms that read-only (1) and hidden (2) were really set; without them the check above
    // would prove nothing.
    EXPECT_EQ(attributes & 0x03, 0x03u);
}

} // namespace
} // namespace zel::zip
