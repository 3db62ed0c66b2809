// support_log_concurrency_test.cpp: lines written by many threads and processes at once, while a
// reader holds the log open, are all kept whole.
#include "support/collection/log/support_log.h"

#include "framework/core/handles/handle.h"
#include "framework/core/tests/child_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>

namespace {

constexpr int lines_per_writer = 150;

// Gives each test a log folder of its own. A child process runs SetUp and TearDown too, with its
// own process id and so its own folder, before and after it writes to the parent's log.
class SupportLogConcurrencyTest : public testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        folder_ = std::wstring(temp) + L"caseloom_log_writers_" + std::to_wstring(GetCurrentProcessId());
        CreateDirectoryW(folder_.c_str(), nullptr);
        // The tests count lines exactly, so a log left by an earlier run with the same process id
        // must go first.
        DeleteFileW(path().c_str());
        zel::support_fwk::set_support_log_folder(folder_);
    }
    void TearDown() override {
        // The log is directed away before its file is deleted, so a late line cannot create it
        // again in this folder. RemoveDirectoryW removes only an empty folder, so tests must
        // delete their other files themselves.
        zel::support_fwk::set_support_log_folder(L"");
        DeleteFileW(path().c_str());
        RemoveDirectoryW(folder_.c_str());
    }

    std::wstring path() const { return folder_ + L"\\support.log"; }

    // Runs the writers at once while a viewer keeps the file open for reading and writing (which
    // must not cost lines), and returns the messages of every line in the file.
    std::multiset<std::string> messages_after(const std::vector<std::function<void()>>& writers) {
        // Creates the file, which OPEN_EXISTING below relies on. It is also the 1 in the totals
        // the tests expect.
        support_log("first line");
        const zel::win::unique_handle viewer(CreateFileW(path().c_str(), GENERIC_READ | GENERIC_WRITE,
                                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                                         nullptr, OPEN_EXISTING, 0, nullptr));
        EXPECT_TRUE(viewer);
        std::vector<std::thread> threads;
        for (const auto& writer : writers) {
            threads.emplace_back(writer);
        }
        for (auto& thread : threads) {
            thread.join();
        }
        // The size is taken after all writers have been joined, so it covers their last lines. The
        // viewer has not read anything yet, so its position is still the start of the file.
        return messages_of(read_all(viewer.get(), GetFileSize(viewer.get(), nullptr)));
    }

    // Reads from the handle's current position in a single call. If fewer bytes arrive than asked
    // for, the text is shortened to them, so the caller can notice by its length.
    static std::string read_all(HANDLE file, uint64_t size) {
        std::string content(static_cast<size_t>(size), '\0');
        DWORD read = 0;
        EXPECT_TRUE(ReadFile(file, content.data(), static_cast<DWORD>(content.size()), &read, nullptr));
        content.resize(read);
        return content;
    }

    // The messages of the lines that end in CR LF.
    static std::multiset<std::string> messages_of(const std::string& content) {
        // A multiset keeps repeated messages, so a line written twice raises the count instead of
        // vanishing.
        std::multiset<std::string> messages;
        // Text after the last CR LF is left out, so a line cut short at the end is missing from
        // the count.
        for (size_t start = 0, end; (end = content.find("\r\n", start)) != std::string::npos; start = end + 2) {
            const std::string line = content.substr(start, end - start);
            // Keeps what follows the first tab, so "a\tfirst line" gives "first line". Without a
            // tab, find returns npos, adding 1 wraps to 0, and the whole line is kept.
            messages.insert(line.substr(line.find('\t') + 1));
        }
        return messages;
    }

    // Writer name and number make each message unique as long as no two writers share a name; the
    // checks for duplicates depend on that.
    static void write_lines(const std::string& writer) {
        for (int i = 0; i < lines_per_writer; ++i) {
            support_log("%s line %d", writer.c_str(), i);
        }
    }

    std::wstring folder_;
};

TEST_F(SupportLogConcurrencyTest, EveryLineOfManyThreadsArrives) {
    constexpr int threads = 8;
    std::vector<std::function<void()>> writers;
    for (int t = 0; t < threads; ++t) {
        // The number is captured by value, because the writers start later, in messages_after,
        // when the loop variable is gone.
        writers.emplace_back([t] { write_lines("thread " + std::to_string(t)); });
    }
    const std::multiset<std::string> messages = messages_after(writers);
    // 1 + 8 * 150 = 1201 lines. With the next check, that no message occurs twice, a lost line
    // cannot be hidden by a repeated one.
    EXPECT_EQ(messages.size(), 1u + threads * lines_per_writer);
    EXPECT_EQ(std::set<std::string>(messages.begin(), messages.end()).size(), messages.size());
    EXPECT_TRUE(messages.count("thread 7 line 149"));
}

// Runs of the tool at once share the log of their package folder.
TEST_F(SupportLogConcurrencyTest, EveryLineOfSeveralProcessesArrives) {
    constexpr int processes = 4;
    std::vector<std::function<void()>> writers;
    for (int p = 0; p < processes; ++p) {
        writers.emplace_back([this, p] {
            // The report lies in the log folder because the child learns from its path where to
            // write. The child number keeps the reports apart.
            const std::wstring report = folder_ + L"\\child" + std::to_wstring(p) + L".report";
            const auto child =
                zel::test_support::run_child_test(L"SupportLogConcurrencyTest.ChildWritesLines", report);
            EXPECT_EQ(child.exit_code, 0u) << child.output;
            // The report must be gone before TearDown, which can remove the folder only when it is
            // empty.
            DeleteFileW(report.c_str());
        });
    }
    writers.emplace_back([] { write_lines("parent"); });
    const std::multiset<std::string> messages = messages_after(writers);
    // Four children and the parent write 150 lines each: 1 + 5 * 150 = 751.
    EXPECT_EQ(messages.size(), 1u + (processes + 1) * lines_per_writer);
    EXPECT_EQ(std::set<std::string>(messages.begin(), messages.end()).size(), messages.size());
    EXPECT_TRUE(messages.count("parent line 149"));
}

// The package packs the log while lines go on arriving: what it reads of the log ends after a whole
// line, and no line is lost while it reads.
TEST_F(SupportLogConcurrencyTest, SnapshotsTakenWhileThreadsWriteEndAfterWholeLines) {
    constexpr int threads = 4;
    // Starts at the full number of writers instead of being counted up by them. Otherwise the
    // reader could see 0 before the first writer had begun and stop too early.
    std::atomic<int> writing{threads};
    std::vector<std::function<void()>> writers;
    for (int t = 0; t < threads; ++t) {
        writers.emplace_back([t, &writing] {
            write_lines("thread " + std::to_string(t));
            --writing;
        });
    }
    int snapshots = 0;
    // The loop body runs before the counter is checked, so at least one snapshot is taken even if
    // the writers have already finished. The plain counter is written by this thread alone and
    // read after the join.
    writers.emplace_back([this, &writing, &snapshots] {
        do {
            const zel::support_fwk::support_log_snapshot snapshot = zel::support_fwk::open_support_log_snapshot(path());
            ASSERT_TRUE(snapshot.file);
            const std::string content = read_all(snapshot.file.get(), snapshot.size);
            // The log may grow after the snapshot was opened. Only the recorded size is read, and
            // that many bytes must be there.
            ASSERT_EQ(content.size(), snapshot.size);
            EXPECT_TRUE(content.ends_with("\r\n")) << content.substr(content.size() - std::min<size_t>(80, content.size()));
            for (const std::string& message : messages_of(content)) {
                // Pieces of two lines run together, or a line without its beginning, would give a
                // message that starts differently.
                EXPECT_TRUE(message == "first line" || message.rfind("thread ", 0) == 0) << message;
            }
            ++snapshots;
        } while (writing > 0);
    });
    const std::multiset<std::string> messages = messages_after(writers);
    EXPECT_EQ(messages.size(), 1u + threads * lines_per_writer);
    EXPECT_GT(snapshots, 0);
}

// The child side: appends its lines to the log beside its report.
TEST_F(SupportLogConcurrencyTest, ChildWritesLines) {
    // In an ordinary run of the test program there is no report path, so the test skips itself and
    // writes nothing.
    const std::optional<std::wstring> report = zel::test_support::child_report_path();
    if (!report) {
        GTEST_SKIP() << "runs only as a child";
    }
    const std::wstring folder = report->substr(0, report->rfind(L'\\'));
    zel::support_fwk::set_support_log_folder(folder);
    // The process id keeps the children's messages distinct without their having to know their
    // number.
    write_lines("process " + std::to_string(GetCurrentProcessId()));
    zel::support_fwk::set_support_log_folder(L"");
}

} // namespace
