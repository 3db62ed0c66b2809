// The zip writer when the disk fails it: a disk that fills up in the middle of a local header,
// entry data, the central directory or the end record, and seeks that fail around the header
// rewrite. The bytes go to a real file, read back to see what survived. Last, a real disk that
// fills up: the zip_full_disk test runs it on a small tmpfs (scripts/small-disk).
#include "app/zip/tests/deflate_test_support.h"
#include "app/zip/tests/zip_test_files.h"
#include "app/zip/tests/zip_test_reader.h"
#include "app/zip/zip_archive_file.h"
#include "app/zip/zip_result.h"
#include "app/zip/zip_writer.h"
#include "framework/core/tests/temp_test_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

namespace zel::zip {
namespace {

using test_support::inflate_raw;
using test_support::le32;
using test_support::read_test_zip;
using test_support::read_whole_file;
using test_support::scripted_source;
using test_support::test_folder;
using test_support::test_zip;
using test_support::text_like;

// What the disk allows; the test changes it while the writer runs.
struct disk_script {
    uint64_t room = std::numeric_limits<uint64_t>::max(); // the largest file the disk holds
    uint32_t failing_seek = 0;                            // 1-based number of the seek that fails; 0: none
    uint32_t seeks = 0;
};

// A real archive file behind a disk that holds only script.room bytes: a write past that is
// cut short and fails with ERROR_DISK_FULL; bytes written over earlier ones need no room.
class scripted_disk final : public archive_file {
public:
    scripted_disk(std::unique_ptr<archive_file> file, disk_script& script) : file_(std::move(file)), script_(script) {}

    bool write(const void* data, uint32_t count, uint32_t& written) override {
        const uint64_t limit = std::max(script_.room, end_);
        const uint64_t allowed = std::min<uint64_t>(count, limit > position_ ? limit - position_ : 0);
        written = 0;
        if (allowed != 0 && !file_->write(data, static_cast<uint32_t>(allowed), written)) {
            return false;
        }
        position_ += written;
        end_ = std::max(end_, position_);
        if (written != count) {
            SetLastError(ERROR_DISK_FULL);
            return false;
        }
        return true;
    }

    bool seek(uint64_t offset) override {
        if (++script_.seeks == script_.failing_seek || !file_->seek(offset)) {
            return false;
        }
        position_ = offset;
        return true;
    }

private:
    std::unique_ptr<archive_file> file_;
    disk_script& script_;
    uint64_t position_ = 0;
    uint64_t end_ = 0;
};

const std::string first_content = text_like(50000, 11);
const std::string second_content = text_like(120000, 12);
const std::string third_content = "added after space was freed";

// Where the records of the two-entry archive lie, from an archive written on a disk that
// never fails.
struct layout {
    std::string bytes;
    uint64_t second_header = 0;    // the second entry's local header
    uint64_t second_data = 0;      // its data
    uint64_t directory = 0;        // the central directory
    uint64_t end_record = 0;       // the end record
};

class ZipWriterFailureTest : public testing::Test {
protected:
    // An archive is always made as a new file: one made before in the test goes first.
    ZipHandle* create() {
        DeleteFileW(archive.c_str());
        ZipHandle* zip = create_zip_on(std::make_unique<scripted_disk>(create_archive_file(archive), disk), nullptr,
                                       false, progress);
        EXPECT_NE(zip, nullptr);
        return zip;
    }

    uint32_t add(ZipHandle* zip, const wchar_t* name, const std::string& content) {
        scripted_source source(content, content.size());
        return zip_add_source(zip, name, source);
    }

    // The two entries on a disk that never fails.
    layout reference() {
        ZipHandle* zip = create();
        EXPECT_EQ(add(zip, L"first.txt", first_content), result::success);
        EXPECT_EQ(add(zip, L"second.txt", second_content), result::success);
        EXPECT_EQ(close_zip(zip), result::success);
        layout l;
        l.bytes = read_whole_file(archive);
        const std::optional<test_zip> read = read_test_zip(l.bytes);
        EXPECT_TRUE(read.has_value());
        if (read && read->entries.size() == 2) {
            l.second_header = read->entries[1].offset;
            l.second_data = l.second_header + 30 + read->entries[1].local.name.size() + read->entries[1].local.extra.size();
            l.end_record = l.bytes.size() - 22;
            l.directory = le32(l.bytes, l.end_record + 16);
        }
        disk = {};
        progress.added_files = 0;
        return l;
    }

    test_folder folder;
    std::wstring archive = folder.path(L"out.zip");
    disk_script disk;
    PackageProgress progress;
};

// Names the record a full disk cuts short, relative to the reference layout.
struct full_disk_row {
    const char* record;
    uint64_t (*room)(const layout&);
    uint32_t second_addition; // what adding the second entry gives
    uint64_t (*intact)(const layout&); // the archive's bytes up to here are the reference's
};

const full_disk_row full_disk_rows[] = {
    {"local header", [](const layout& l) { return l.second_header + 10; }, result::write_failed,
     [](const layout& l) { return l.second_header; }},
    {"entry data", [](const layout& l) { return l.second_data + 5000; }, result::write_failed,
     [](const layout& l) { return l.second_header; }},
    {"central directory", [](const layout& l) { return l.directory + 20; }, result::success,
     [](const layout& l) { return l.directory; }},
    {"end record", [](const layout& l) { return l.end_record + 5; }, result::success,
     [](const layout& l) { return l.end_record; }},
};

TEST_F(ZipWriterFailureTest, AFullDiskFailsTheRecordItCutsShortAndKeepsWhatCameBefore) {
    const layout full = reference();
    ASSERT_NE(full.directory, 0u);
    for (const full_disk_row& row : full_disk_rows) {
        SCOPED_TRACE(row.record);
        disk = {};
        disk.room = row.room(full);
        ZipHandle* zip = create();
        EXPECT_EQ(add(zip, L"first.txt", first_content), result::success);
        EXPECT_EQ(add(zip, L"second.txt", second_content), row.second_addition);
        EXPECT_EQ(close_zip(zip), result::write_failed);
        EXPECT_EQ(zip_last_result.load(), result::write_failed);
        const std::string bytes = read_whole_file(archive);
        EXPECT_EQ(bytes.size(), disk.room) << "the disk is full";
        const size_t intact = static_cast<size_t>(row.intact(full));
        ASSERT_GE(bytes.size(), intact);
        EXPECT_TRUE(bytes.compare(0, intact, full.bytes, 0, intact) == 0) << "earlier records changed";
    }
}

TEST_F(ZipWriterFailureTest, SpaceFreedAfterAFailedAdditionGivesAReadableArchive) {
    const layout full = reference();
    ASSERT_NE(full.directory, 0u);
    for (const full_disk_row& row : full_disk_rows) {
        if (row.second_addition == result::success) {
            continue; // only the rows whose failure an addition reports
        }
        SCOPED_TRACE(row.record);
        disk = {};
        disk.room = row.room(full);
        ZipHandle* zip = create();
        ASSERT_EQ(add(zip, L"first.txt", first_content), result::success);
        ASSERT_EQ(add(zip, L"second.txt", second_content), result::write_failed);
        disk.room = std::numeric_limits<uint64_t>::max();
        ASSERT_EQ(add(zip, L"third.txt", third_content), result::success);
        EXPECT_EQ(progress.added_files.exchange(0), 2u);
        EXPECT_EQ(close_zip(zip), result::success);
        const std::optional<test_zip> read = read_test_zip(read_whole_file(archive));
        ASSERT_TRUE(read.has_value());
        ASSERT_EQ(read->entries.size(), 2u);
        EXPECT_EQ(read->entries[0].central.name, "first.txt");
        EXPECT_EQ(inflate_raw(read->entries[0].data), first_content);
        EXPECT_EQ(read->entries[1].central.name, "third.txt");
        EXPECT_EQ(read->entries[1].offset, row.room(full)) << "it follows the cut record";
        EXPECT_EQ(inflate_raw(read->entries[1].data), third_content);
    }
}

TEST_F(ZipWriterFailureTest, FailedSeeksNeverLetTheDirectoryOverwriteEntries) {
    const layout full = reference();
    ASSERT_NE(full.directory, 0u);
    // Each addition seeks twice: to its local header and back to the end.
    disk.failing_seek = 3; // to the second entry's header
    ZipHandle* zip = create();
    ASSERT_EQ(add(zip, L"first.txt", first_content), result::success);
    EXPECT_EQ(add(zip, L"second.txt", second_content), result::cannot_seek);
    EXPECT_EQ(add(zip, L"third.txt", third_content), result::previous_error);
    EXPECT_EQ(close_zip(zip), result::cannot_seek) << "never reported complete";
    EXPECT_EQ(zip_last_result.load(), result::cannot_seek);
    // The position stayed at the end: the directory lists the first entry after the second's bytes.
    const std::optional<test_zip> read = read_test_zip(read_whole_file(archive));
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(read->entries.size(), 1u);
    EXPECT_EQ(inflate_raw(read->entries[0].data), first_content);

    disk = {};
    disk.failing_seek = 4; // back to the end after the second entry's header was rewritten
    zip = create();
    ASSERT_EQ(add(zip, L"first.txt", first_content), result::success);
    EXPECT_EQ(add(zip, L"second.txt", second_content), result::cannot_seek);
    EXPECT_EQ(add(zip, L"third.txt", third_content), result::previous_error);
    EXPECT_EQ(close_zip(zip), result::cannot_seek);
    // The position is inside the second entry: nothing more was written anywhere.
    const std::string bytes = read_whole_file(archive);
    EXPECT_EQ(bytes.size(), full.directory);
    EXPECT_TRUE(bytes == full.bytes.substr(0, static_cast<size_t>(full.directory))) << "an entry was overwritten";
}

TEST(ZipWriterFullDisk, AdditionsFailWhileTheDiskIsFullAndTheArchiveStaysReadable) {
    const std::wstring folder = zel::test_support::small_disk_folder();
    if (folder.empty()) {
        GTEST_SKIP() << "needs a small disk (scripts/small-disk)";
    }
    const std::wstring archive = folder + L"\\package.zip";
    const std::wstring filler = folder + L"\\filler";
    const std::string big = test_support::random_bytes(20000, 13); // does not compress
    PackageProgress progress;
    ZipHandle* zip = create_zip(archive.c_str(), nullptr, false, progress);
    ASSERT_NE(zip, nullptr);
    scripted_source first(first_content, first_content.size());
    ASSERT_EQ(zip_add_source(zip, L"first.txt", first), result::success);
    ASSERT_TRUE(zel::test_support::fill_disk(filler));
    scripted_source second(big, big.size());
    EXPECT_EQ(zip_add_source(zip, L"second.bin", second), result::write_failed);
    ASSERT_TRUE(DeleteFileW(filler.c_str()));
    scripted_source third(third_content, third_content.size());
    EXPECT_EQ(zip_add_source(zip, L"third.txt", third), result::success);
    EXPECT_EQ(close_zip(zip), result::success);
    const std::optional<test_zip> read = read_test_zip(read_whole_file(archive));
    DeleteFileW(archive.c_str());
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(read->entries.size(), 2u);
    EXPECT_EQ(inflate_raw(read->entries[0].data), first_content);
    EXPECT_EQ(read->entries[1].central.name, "third.txt");
    EXPECT_EQ(inflate_raw(read->entries[1].data), third_content);
}

} // namespace
} // namespace zel::zip
