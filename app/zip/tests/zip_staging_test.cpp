// Entries compressed apart from the archive: the same archive bytes as additions compressed in
// place, cancel and failed temporaries, the memory budget with its temporary files, and the
// number of compressions at once.
#include "app/zip/crc32_update.h"
#include "app/zip/tests/changing_file.h"
#include "app/zip/tests/deflate_test_support.h"
#include "app/zip/tests/zip_test_files.h"
#include "app/zip/tests/zip_test_reader.h"
#include "app/zip/zip_result.h"
#include "app/zip/zip_staging.h"
#include "app/zip/zip_writer.h"
#include "framework/core/tests/log_test_support.h"
#include "testing/hang_bound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace zel::zip {
namespace {

using test_support::read_test_zip;
using test_support::read_whole_file;
using test_support::scripted_source;
using test_support::test_folder;

// Counts the regular files directly in the folder; subfolders are neither counted nor entered. The
// folder must exist, as the iterator throws otherwise.
size_t files_in(const std::wstring& folder) {
    size_t count = 0;
    for (const auto& item : std::filesystem::directory_iterator(std::filesystem::path(folder))) {
        count += item.is_regular_file() ? 1 : 0;
    }
    return count;
}

// Where two archives first differ (npos when they are equal), so that a failure stays readable.
size_t first_difference(const std::string& a, const std::string& b) {
    // The four-iterator form stops at the end of the shorter string. Both ends must be reached for
    // equality: "abc" against "abcd" gives 3, not npos.
    const auto [at_a, at_b] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    return at_a == a.end() && at_b == b.end() ? std::string::npos : static_cast<size_t>(at_a - a.begin());
}

class ZipStagingTest : public testing::Test {
protected:
    // The stager's temporary files need a folder that exists; a missing one makes an addition
    // fail, as a test below shows.
    void SetUp() override { std::filesystem::create_directories(std::filesystem::path(spill)); }

    // Stages the source and appends it: the addition's result.
    uint32_t add_staged(entry_stager& stager, ZipHandle* zip, const wchar_t* name, const std::wstring& source,
                        const std::wstring& spill_folder) {
        // The entry lives only for this call, so its memory or temporary file is given up once it
        // has been appended.
        staged_entry entry(stager, spill_folder);
        // The result is not looked at here because the entry carries a failure on to
        // zip_add_staged, whose result then reports it.
        stager.stage(entry, name, source.c_str(), progress.cancelled);
        return zip_add_staged(zip, entry);
    }

    test_folder folder;
    // Built from the folder, so it must stay declared after it.
    std::wstring spill = folder.path(L"spill");
    // Shared by the archives and the stagers: its cancelled flag is what stage watches, and a test
    // that sets it must clear it before going on.
    PackageProgress progress;
};

TEST_F(ZipStagingTest, StagedEntriesGiveTheArchiveThatInPlaceAdditionsGive) {
    const std::pair<const wchar_t*, std::string> files[] = {
        {L"empty.txt", ""},
        {L"small.txt", test_support::text_like(3000, 1)},
        {L"logs\\trace.log", test_support::text_like(3'000'000, 2)},    // compresses under the entry's memory
        {L"noise.bin", test_support::random_bytes(1'500'000, 3)},       // deflated, over the entry's memory
        {L"dump.zip", test_support::random_bytes(1'200'000, 4)},        // stored, over the entry's memory
    };
    // A budget of 0 leaves no memory to any entry, which sends the content through temporary files
    // and must not change a byte of the archive.
    struct row {
        bool zip64;
        const char* password;
        uint64_t memory_budget;
    };
    const row rows[] = {
        {false, nullptr, entry_stager::default_memory_budget},
        {true, nullptr, entry_stager::default_memory_budget},
        {false, "secret", entry_stager::default_memory_budget},
        {false, nullptr, 0}, // every entry through its temporary file
        {true, "secret", 0},
    };
    // Written anew before each archive: reading a file moves its access time, which the
    // archive records.
    const FILETIME time = test_support::utc_file_time(2024, 5, 6, 7, 8, 10);
    const FILETIME times[3] = {time, time, time}; // created, accessed, written
    std::vector<std::wstring> sources;
    const auto write_sources = [&] {
        // Emptied first, so that the numbering starts at source0 again and the same paths are
        // written each time.
        sources.clear();
        for (const auto& [name, content] : files) {
            sources.push_back(folder.write(L"source" + std::to_wstring(sources.size()), content, times));
        }
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << "zip64 " << r.zip64 << ", password " << (r.password != nullptr)
                                        << ", budget " << r.memory_budget);
        const std::wstring in_place = folder.path(L"in_place.zip");
        const std::wstring staged = folder.path(L"staged.zip");
        // An archive is always made as a new file: the last row's go first.
        DeleteFileW(in_place.c_str());
        DeleteFileW(staged.c_str());
        write_sources();
        std::srand(11); // the same encryption headers in both archives
        ZipHandle* zip = create_zip(in_place.c_str(), r.password, r.zip64, progress);
        ASSERT_NE(zip, nullptr);
        for (size_t i = 0; i < sources.size(); ++i) {
            EXPECT_EQ(zip_add(zip, files[i].first, sources[i].c_str()), result::success);
        }
        ASSERT_EQ(close_zip(zip), result::success);

        entry_stager stager(2, r.memory_budget);
        write_sources();
        // The first archive has moved the generator on. Without the same seed again, the rows with
        // a password would differ in their encryption headers.
        std::srand(11);
        zip = create_zip(staged.c_str(), r.password, r.zip64, progress);
        ASSERT_NE(zip, nullptr);
        for (size_t i = 0; i < sources.size(); ++i) {
            EXPECT_EQ(add_staged(stager, zip, files[i].first, sources[i], spill), result::success);
            EXPECT_EQ(zip_last_result.load(), result::success);
        }
        ASSERT_EQ(close_zip(zip), result::success);
        EXPECT_EQ(first_difference(read_whole_file(staged), read_whole_file(in_place)), std::string::npos);
        // The entries ended inside add_staged, so even the rows with no memory budget must leave
        // the folder empty.
        EXPECT_EQ(files_in(spill), 0u) << "temporary files outlived their entries";
    }
}

TEST_F(ZipStagingTest, ACancelWhileStagingFailsTheAdditionAndEveryLaterOne) {
    // The .zip name is stored and the .txt name deflated, so both ways of packing have to notice
    // the cancel.
    const struct {
        const wchar_t* name;
        uint32_t reads; // reads until the compression stops
    } rows[] = {{L"big.zip", 3}, {L"big.txt", 3}};
    const std::string content = test_support::random_bytes(2'000'000, 5);
    for (const auto& r : rows) {
        // The row before left the flag set, which would cancel this one from the start.
        progress.cancelled = 0;
        DeleteFileW(folder.path(L"out.zip").c_str());  // the last row's: an archive is always a new file
        ZipHandle* zip = create_zip(folder.path(L"out.zip").c_str(), nullptr, false, progress);
        ASSERT_NE(zip, nullptr);
        entry_stager stager(1, 0);
        // A complete entry before the cancel, to show below that it survives in the archive.
        ASSERT_EQ(add_staged(stager, zip, L"first.txt", folder.write(L"first.txt", "first"), spill), result::success);

        staged_entry entry(stager, spill);
        scripted_source big(content, content.size(), 100'000);
        big.before_read = [&](uint32_t reads) {
            // The argument counts the reads already done, so this is the third read. It still
            // finishes, and the cancel is noticed before a fourth, hence the 3 in the rows.
            if (reads == 2) {
                progress.cancelled = 1;
            }
            return true;
        };
        EXPECT_EQ(stager.stage(entry, r.name, big, progress.cancelled), result::cancelled);
        EXPECT_EQ(big.reads(), r.reads);
        // Appending the cancelled entry reports the cancel itself; the archive then refuses
        // whatever follows with previous_error.
        EXPECT_EQ(zip_add_staged(zip, entry), result::cancelled);
        EXPECT_EQ(zip_check_addition(zip), result::previous_error);
        EXPECT_EQ(zip_last_result.load(), result::previous_error);
        EXPECT_EQ(close_zip(zip), result::cancelled); // never reported complete
        // Although closing reports the cancel, the archive is well formed and holds the entry
        // finished before it, with no trace of the cancelled one.
        const auto read = read_test_zip(read_whole_file(folder.path(L"out.zip")));
        ASSERT_TRUE(read);
        ASSERT_EQ(read->entries.size(), 1u);
        EXPECT_EQ(read->entries[0].central.name, "first.txt");
    }
    // The cancelled entries have removed their temporary files too.
    EXPECT_EQ(files_in(spill), 0u);
}

TEST_F(ZipStagingTest, AFailedTemporaryFailsOnlyItsAddition) {
    ZipHandle* zip = create_zip(folder.path(L"out.zip").c_str(), nullptr, false, progress);
    ASSERT_NE(zip, nullptr);
    // Without a memory budget even this small text needs a temporary file, so the missing folder
    // in the next addition matters.
    entry_stager stager(1, 0);
    const std::wstring source = folder.write(L"a.txt", test_support::text_like(50'000, 6));
    EXPECT_EQ(add_staged(stager, zip, L"lost.txt", source, folder.path(L"no such folder")), result::write_failed);
    EXPECT_EQ(add_staged(stager, zip, L"kept.txt", source, spill), result::success);
    EXPECT_EQ(add_staged(stager, zip, L"gone.txt", folder.path(L"gone.txt"), spill), result::cannot_open);
    // Nothing usable is left of this name, so the addition fails although its source is good.
    EXPECT_EQ(add_staged(stager, zip, L"\\.\\", source, spill), result::bad_arguments);
    EXPECT_EQ(progress.added_files.load(), 1u);
    // Unlike a cancel, these failures stay with their own additions: the good one between them
    // succeeds, and closing reports success.
    EXPECT_EQ(close_zip(zip), result::success);
    const auto read = read_test_zip(read_whole_file(folder.path(L"out.zip")));
    ASSERT_TRUE(read);
    ASSERT_EQ(read->entries.size(), 1u);
    EXPECT_EQ(read->entries[0].central.name, "kept.txt");
}

TEST_F(ZipStagingTest, WhatTheMemoryBudgetCannotHoldWaitsInTemporaryFilesThatGoWithTheirEntries) {
    // Two entries of 600,000 bytes take 1,200,000 of the budget; a third would need 1,800,000, so
    // it and the fourth go to disk.
    entry_stager stager(4, 1'500'000);
    const std::string noise = test_support::random_bytes(600'000, 7);
    // Held together, so that their memory adds up; entries that ended one by one would each find
    // the budget free.
    std::vector<std::unique_ptr<staged_entry>> held;
    for (int i = 0; i < 4; ++i) {
        held.push_back(std::make_unique<staged_entry>(stager, spill));
        scripted_source source(noise, noise.size());
        ASSERT_EQ(stager.stage(*held.back(), L"noise.bin", source, progress.cancelled), result::success);
        EXPECT_GE(held.back()->bytes.size(), 600'000u); // noise does not shrink
    }
    EXPECT_EQ(files_in(spill), 2u) << "two entries fit the budget, the other two wait on disk";
    held.clear();
    EXPECT_EQ(files_in(spill), 0u);
    // Taking the whole budget at once can only succeed when nothing is still held from it.
    EXPECT_TRUE(stager.budget().take(1'500'000)) << "every entry gave its memory back";
}

// Another program's file as the package reads it without a copy (adopted, shared with its
// writer for its size when opened), which that program changes after the first read of each pass
// over it, or of the first pass only.
class changed_while_read final : public zip_source {
public:
    // Wraps another source by reference, so that source must outlive this one. Everything is
    // passed on to it; only the moment of the change is added.
    changed_while_read(zip_source& file, std::function<void(int pass)> change, bool every_pass)
        : file_(file), change_(std::move(change)), every_pass_(every_pass) {}

    source_info info() const override { return file_.info(); }
    std::wstring name() const override { return file_.name(); }
    bool read(uint8_t* buffer, uint32_t count, uint32_t& done) override {
        // The read comes before the change, so the first piece of a pass holds the old content and
        // later reads meet the new one.
        const bool read = file_.read(buffer, count, done);
        if (!changed_in_pass_ && (every_pass_ || pass_ == 1)) {
            changed_in_pass_ = true;
            change_(pass_);
        }
        return read;
    }
    uint32_t last_error() const override { return file_.last_error(); }
    // The wrapped file judges the pass itself, so the verdict under test is the real one and not a
    // scripted answer.
    files::read_verdict judge(uint64_t read, uint32_t crc) override { return file_.judge(read, crc); }
    bool rewind() override {
        // A rewind begins the next pass and allows one more change in it, if changes are wanted in
        // every pass.
        ++pass_;
        changed_in_pass_ = false;
        return file_.rewind();
    }

private:
    zip_source& file_;
    std::function<void(int)> change_;
    bool every_pass_;
    int pass_ = 1;
    bool changed_in_pass_ = false;
};

// A file changed while it is compressed without a copy is judged by what it was, as a copy is:
// shrunk or written anew, it is compressed again as it is then; grown, it is packed as it was
// when opened; changed during every pass, it is packed as last read and the entry says so.
TEST_F(ZipStagingTest, AFileChangedWhileItIsCompressedIsJudgedByWhatItWas) {
    constexpr size_t size = 300'000;
    // One kind of change: what is done to the file, whether it happens again in later passes, the
    // content the entry must end up with, and whether the entry must be marked as changed.
    const struct {
        const char* name;
        std::function<bool(const std::wstring& path, int pass)> change;
        bool every_pass;
        std::string packed; // empty: a pass's first read of one content, the rest of the next
        bool changed;
    } rows[] = {
        {"shrunk",
         [](const std::wstring& path, int pass) {
             return test_support::rewrite_in_place(path, std::string(size / 3, 'A'), pass);
         },
         false, std::string(size / 3, 'A'), false},
        {"written anew",
         [](const std::wstring& path, int pass) {
             return test_support::rewrite_in_place(path, std::string(size, 'B'), pass);
         },
         false, std::string(size, 'B'), false},
        {"grown",
         [](const std::wstring& path, int) { return test_support::append_to(path, std::string(size, 'C')); }, false,
         std::string(size, 'A'), false},
        {"never still",
         [](const std::wstring& path, int pass) {
             // Each pass leaves another letter, E after the first and F after the second, so the
             // content tells which passes it was read in.
             return test_support::rewrite_in_place(path, std::string(size, static_cast<char>('D' + pass)), pass);
         },
         true, "", true},
    };
    // Kept in memory, and in a temporary file that each pass empties.
    for (const uint64_t budget : {entry_stager::default_memory_budget, uint64_t{0}}) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (budget == 0 ? ", in a temporary file" : ", in memory"));
            entry_stager stager(1, budget);
            // Written anew for each row, because the row before changed this very file.
            const std::wstring path = folder.write(L"product.log", std::string(size, 'A'));
            ASSERT_TRUE(test_support::stamp_last_write(path, 0));
            // Write sharing is what lets the change open the file for writing while this handle is
            // still reading it.
            win::unique_handle opened(CreateFileW(path.c_str(), GENERIC_READ,
                                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                  OPEN_EXISTING, 0, nullptr));
            // The size at opening goes along, which is how the grown file can be packed without
            // the bytes appended later.
            const std::unique_ptr<file_source> file = file_source::adopt(path, std::move(opened), size);
            ASSERT_TRUE(file);
            changed_while_read source(
                *file, [&](int pass) { EXPECT_TRUE(row.change(path, pass)) << GetLastError(); }, row.every_pass);
            DeleteFileW(folder.path(L"out.zip").c_str());
            ZipHandle* zip = create_zip(folder.path(L"out.zip").c_str(), nullptr, false, progress);
            ASSERT_NE(zip, nullptr);
            staged_entry entry(stager, spill);
            ASSERT_EQ(stager.stage(entry, L"product.log", source, progress.cancelled), result::success);
            EXPECT_EQ(entry.changed_while_read, row.changed);
            ASSERT_EQ(zip_add_staged(zip, entry), result::success);
            ASSERT_EQ(close_zip(zip), result::success);
            const auto read = read_test_zip(read_whole_file(folder.path(L"out.zip")));
            ASSERT_TRUE(read);
            ASSERT_EQ(read->entries.size(), 1u);
            // Data that does not inflate becomes an empty string and fails the checks below
            // instead of throwing.
            const std::string packed = test_support::inflate_raw(read->entries[0].data).value_or("");
            if (!row.packed.empty()) {
                // Compared inside EXPECT_TRUE, so that a failure does not print 300,000
                // characters.
                EXPECT_TRUE(packed == row.packed) << "the entry is not what the file was";
            } else {
                // The last pass: its first read of one content, the rest of the next one's.
                const char first = static_cast<char>('D' + files::reads_until_given_up - 1);
                const size_t boundary = packed.find_first_not_of(first);
                ASSERT_EQ(packed.size(), size);
                ASSERT_NE(boundary, std::string::npos);
                EXPECT_GT(boundary, 0u);
                // From the boundary to the end there is only the next letter, so nothing of an
                // earlier pass is mixed in.
                EXPECT_EQ(packed.find_first_not_of(static_cast<char>(first + 1), boundary), std::string::npos);
            }
            EXPECT_EQ(read->entries[0].uncompressed_size, packed.size());
            // Size and checksum must belong to the pass that was packed, not to one that was
            // thrown away.
            EXPECT_EQ(read->entries[0].central.crc,
                      crc32_update(0, packed.data(), static_cast<uint32_t>(packed.size())));
        }
    }
}

TEST_F(ZipStagingTest, AtMostTheGivenNumberOfEntriesCompressAtOnce) {
    // Two compressions at once, against the three threads below.
    entry_stager stager(2);
    std::mutex lock;
    std::condition_variable changed;
    // Counts the compressions that have reached their first read and never goes down. Like the
    // open flag, it is guarded by the lock.
    int reading = 0;
    bool open = false;
    const std::string content = test_support::text_like(100'000, 8);
    const auto stage_one = [&](uint32_t& code) {
        staged_entry entry(stager, spill);
        scripted_source source(content, content.size());
        source.before_read = [&](uint32_t reads) {
            // Only the first read waits, which holds the compression in its running state until
            // the test opens the gate.
            if (reads == 0) {
                std::unique_lock guard(lock);
                ++reading;
                changed.notify_all();
                // The wait is bounded, so a failed test ends instead of hanging. A compression
                // that arrives after the gate is open goes straight on.
                changed.wait_for(guard, zel::test_support::hang_bound(std::chrono::seconds(5)), [&] { return open; });
            }
            return true;
        };
        code = stager.stage(entry, L"a.txt", source, progress.cancelled);
    };
    // Starts as a code other than success, so a thread that never stored its result cannot pass.
    uint32_t codes[3] = {1, 1, 1};
    std::vector<std::thread> threads;
    for (uint32_t& code : codes) {
        threads.emplace_back(stage_one, std::ref(code));
    }
    {
        // The block ends before the joins, because the waiting threads need this lock to go on.
        std::unique_lock guard(lock);
        const auto two_reading = [&] { return reading == 2; };
        EXPECT_TRUE(changed.wait_for(guard, zel::test_support::hang_bound(std::chrono::seconds(2)), two_reading));
        // Here a timeout is the good outcome: for 200 ms no third compression may arrive while the
        // two still hold their places.
        EXPECT_FALSE(changed.wait_for(guard, std::chrono::milliseconds(200), [&] { return reading > 2; }))
            << "a third compression started while two were running";
        // Set under the lock, so that no thread can check the flag, miss the change and then sleep
        // through the notification.
        open = true;
    }
    changed.notify_all();
    for (std::thread& thread : threads) {
        thread.join();
    }
    // The third compression did start once a place became free; it was held back, not dropped.
    EXPECT_EQ(reading, 3);
    for (const uint32_t code : codes) {
        EXPECT_EQ(code, result::success);
    }
}

} // namespace
} // namespace zel::zip
