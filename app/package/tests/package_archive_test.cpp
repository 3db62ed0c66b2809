// package_archive_test.cpp: names, copies and skipped files of the package, read back from the
// zip; files added from many threads at once; two packages in one process.
#include <winsock2.h> // first: the port listener uses Windows Sockets

#include "app/package/package_archive.h"
#include "app/package/update_stats_file.h"

#include "app/zip/crc32_update.h"
#include "app/zip/zip_archive_file.h"
#include "app/zip/package_progress.h"
#include "app/zip/zip_name.h"
#include "app/zip/zip_result.h"
#include "app/zip/tests/changing_file.h"
#include "app/zip/tests/deflate_test_support.h"
#include "app/zip/tests/zip_test_reader.h"
#include "framework/core/files/directory_walk.h"
#include "framework/core/files/file_change.h"
#include "framework/core/files/file_itself.h"
#include "framework/core/files/path_text.h"
#include "framework/core/tests/folder_links.h"
#include "framework/core/tests/log_test_support.h"
#include "framework/core/tests/temp_test_file.h"
#include "testing/hang_bound.h"
#include "framework/core/system/processor_count.h"
#include "framework/core/text/string_conversion.h"
#include "framework/tasks/threads/parallel_each.h"
#include "support/collection/actions/copy_files.h"
#include "support/collection/log/support_log.h"
#include "support/collection/package/package_cancel.h"
#include "support/collection/package/package_disk_full.h"
#include "support/collection/package/package_files.h"
#include "support/collection/tests/machine_state_turn.h"
#include "support/collection/tests/product/port_listener.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cwctype>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace zel::app {
namespace {

using test_support::read_shared;
using test_support::temp_folder;
using test_support::write_file;

// A file of a batch judged against the folder that holds it.
support_fwk::package_file_request request(const std::wstring& name, const std::wstring& path,
                                          const std::wstring& archive_folder, bool copy_first) {
    return {name, path, archive_folder, copy_first, files::get_parent_directory(path)};
}

// A package in a private folder: its zip, its temporary folder for copies and its log.
class package_fixture : public testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(std::filesystem::path(temp_path()));
        support_fwk::set_support_log_folder(folder_.path());
        open();
    }

    void TearDown() override {
        close_package();
        support_fwk::set_support_log_folder(L"");
    }

    // A package is always a new file: the last one's zip goes first.
    void open() {
        DeleteFileW(zip_path().c_str());
        zip::ZipHandle* zip = zip::create_zip(zip_path().c_str(), nullptr, false);
        ASSERT_NE(zip, nullptr);
        open_package(zip, temp_path());
    }

    std::wstring zip_path() const { return folder_.file(L"package.zip"); }
    std::wstring temp_path() const { return folder_.file(L"temp"); }

    std::wstring source(const std::wstring& name, const std::string& content) const {
        const std::wstring path = folder_.file(name);
        EXPECT_TRUE(write_file(path, content));
        return path;
    }

    // Closes the package and returns its entries: archive name to content.
    std::map<std::string, std::string> close_and_read() {
        close_package();
        std::map<std::string, std::string> entries;
        const auto zip = zip::test_support::read_test_zip(read_shared(zip_path()));
        EXPECT_TRUE(zip);
        if (!zip) {
            return entries;
        }
        for (const auto& entry : zip->entries) {
            const auto content = entry.central.method == 8 ? zip::test_support::inflate_raw(entry.data)
                                                           : std::optional<std::string>(entry.data);
            EXPECT_TRUE(content) << entry.central.name;
            entries[entry.central.name] = content.value_or("");
        }
        return entries;
    }

    std::string log() const { return read_shared(folder_.file(L"support.log")); }

    temp_folder folder_;
};

TEST_F(package_fixture, UpdateStatsArriveWithTheListeningPort) {
    const collection_test::machine_state_turn turn;
    ASSERT_TRUE(turn.held());
    const collection_test::port_listener listener(18821);
    ASSERT_TRUE(listener.listening());
    EXPECT_EQ(generate_em_update_stats(), 0u);
    EXPECT_FALSE(test_support::file_exists(temp_path() + L"\\EmUpdateStats.txt"));
    const auto entries = close_and_read();
    ASSERT_EQ(entries.count("EmUpdateStats.txt"), 1u);
    const std::string& stats = entries.at("EmUpdateStats.txt");
    EXPECT_NE(stats.find("[Ports]\r\nPort-27275=0\r\nPort-18821=1\r\nPort-7754=0\r\n"), std::string::npos) << stats;
    EXPECT_NE(stats.find("connect-7754=10061\r\n"), std::string::npos) << stats;
}

TEST_F(package_fixture, FilesArriveUnderFolderAndNameAndTheFirstOfANameWins) {
    EXPECT_EQ(add_file_to_package(L"Support.log", source(L"a.txt", "first").c_str(), nullptr, true, nullptr), 0u);
    EXPECT_EQ(add_file_to_package(L"support.log", source(L"b.txt", "second").c_str(), nullptr, true, nullptr), 0u);
    EXPECT_EQ(add_file_to_package(L"hosts", source(L"c.txt", "127.0.0.1").c_str(), L"System\\etc\\", false, nullptr), 0u);
    const auto entries = close_and_read();
    EXPECT_EQ(entries, (std::map<std::string, std::string>{{"Support.log", "first"}, {"System/etc/hosts", "127.0.0.1"}}));
}

// Two files whose names differ in letter case only (possible in a case-sensitive folder) meet in
// one entry: the later one is left out with a line naming both. The same file asked for again,
// under its name in other letter case or through its path in other letter case, is no loss and
// leaves no line.
TEST_F(package_fixture, AnotherFileUnderANameInOtherLetterCaseIsNamedInTheLog) {
    const std::wstring first = source(L"Case.log", "first");
    const std::wstring second = source(L"other.log", "second");
    EXPECT_EQ(add_file_to_package(L"Case.log", first.c_str(), L"log\\", true, nullptr), 0u);
    EXPECT_EQ(add_file_to_package(L"case.log", second.c_str(), L"log\\", true, nullptr), 0u);
    EXPECT_EQ(add_file_to_package(L"CASE.LOG", first.c_str(), L"LOG\\", true, nullptr), 0u);
    EXPECT_EQ(add_file_to_package(L"case.log", folder_.file(L"CASE.LOG").c_str(), L"log\\", false, nullptr), 0u);

    std::vector<std::string> lines;
    for (const std::string& line : test_support::log_lines(log())) {
        if (line.find("archive name") != std::string::npos) {
            lines.push_back(line.substr(line.find('\t') + 1));
        }
    }
    EXPECT_EQ(lines, std::vector<std::string>{"The archive name of 'log\\case.log' is taken by an earlier file from '" +
                                              to_narrow(first) + "': it is not packed from '" + to_narrow(second) +
                                              "'"});
    EXPECT_EQ(close_and_read(), (std::map<std::string, std::string>{{"log/Case.log", "first"}}));
}

TEST_F(package_fixture, CopiesAndTheirFoldersAreGoneAfterClosing) {
    EXPECT_EQ(add_file_to_package(L"a.txt", source(L"a.txt", "a").c_str(), L"X\\", true, nullptr), 0u);
    EXPECT_EQ(add_file_to_package(L"b.txt", source(L"b.txt", "b").c_str(), L"X\\", true, nullptr), 0u);
    close_package();
    EXPECT_TRUE(std::filesystem::is_empty(std::filesystem::path(temp_path())));
}

// Each copy and its folder go as soon as its file is in the zip, one by one and in a batch: the
// temporary folder holds only the files in flight, and the clean-up at the end has nothing left.
TEST_F(package_fixture, EachCopyAndItsFolderGoAsItsFileIsIn) {
    EXPECT_EQ(add_file_to_package(L"a.txt", source(L"a.txt", "a").c_str(), L"X\\", true, nullptr), 0u);
    EXPECT_TRUE(std::filesystem::is_empty(std::filesystem::path(temp_path())));
    std::vector<support_fwk::package_file_request> batch;
    for (int i = 0; i < 40; ++i) {
        const std::wstring name = L"f" + std::to_wstring(i) + L".log";
        batch.push_back(request(name, source(name, std::to_string(i)), L"log\\", true));
    }
    EXPECT_EQ(support_fwk::add_files_to_package(batch), std::vector<uint32_t>(batch.size(), 0u));
    EXPECT_TRUE(std::filesystem::is_empty(std::filesystem::path(temp_path())));
    const auto entries = close_and_read();
    EXPECT_EQ(entries.size(), 41u);
    EXPECT_EQ(entries.at("log/f39.log"), "39");
}

// A file that is a link, or that has another name too (a hard link) outside the Windows folder,
// is left out with its line: what it leads to may be a file of anyone's, which the tool may read
// where its user may not. Below the Windows folder, where the system gives its own files a second
// name, such a file is packed.
TEST_F(package_fixture, ALinkOrASecondNameIsLeftOutWithItsLine) {
    if (!test_support::under_wine()) {
        GTEST_SKIP() << "its links are Unix links, which need Wine";
    }
    const temp_folder outside;
    const std::wstring marker = outside.file(L"diary.txt");
    ASSERT_TRUE(write_file(marker, "MARKER-of-the-user"));
    const test_support::unix_link symbolic(folder_.file(L"steal.log"), marker);
    const test_support::unix_link hard(folder_.file(L"hard.log"), marker, test_support::unix_link::kind::hard);
    wchar_t windows[MAX_PATH] = {};
    ASSERT_NE(GetSystemWindowsDirectoryW(windows, MAX_PATH), 0u);
    const std::wstring system_folder = std::wstring(windows) + L"\\Temp\\caseloom-names-" +
                                       std::to_wstring(GetCurrentProcessId());
    std::filesystem::create_directories(std::filesystem::path(system_folder));
    ASSERT_TRUE(write_file(system_folder + L"\\component.dll", "the system's own"));
    const test_support::unix_link system_name(system_folder + L"\\store.dll", system_folder + L"\\component.dll",
                                              test_support::unix_link::kind::hard);
    ASSERT_TRUE(symbolic.made() && hard.made() && system_name.made());
    const std::vector<support_fwk::package_file_request> batch = {
        request(L"steal.log", folder_.file(L"steal.log"), L"log\\", true),
        request(L"hard.log", folder_.file(L"hard.log"), L"log\\", true),
        request(L"plain.log", source(L"plain.log", "the product's own"), L"log\\", true),
        request(L"store.dll", system_folder + L"\\store.dll", L"Windows\\", true),
    };
    // 4395: ERROR_REPARSE_POINT_ENCOUNTERED.
    const std::vector<uint32_t> results = support_fwk::add_files_to_package(batch);
    EXPECT_EQ(results, (std::vector<uint32_t>{4395, ERROR_TOO_MANY_LINKS, 0, 0}));

    const std::string lines = log();
    EXPECT_NE(lines.find("The file \"" + to_narrow(folder_.file(L"steal.log")) +
                         "\" is left out of the package: it is a link"),
              std::string::npos)
        << lines;
    EXPECT_NE(lines.find("The file \"" + to_narrow(folder_.file(L"hard.log")) +
                         "\" is left out of the package: it has another name too"),
              std::string::npos)
        << lines;
    EXPECT_EQ(lines.find("Unable to add"), std::string::npos) << "one line each: " << lines;
    const auto entries = close_and_read();
    EXPECT_EQ(entries, (std::map<std::string, std::string>{{"log/plain.log", "the product's own"},
                                                           {"Windows/store.dll", "the system's own"}}));
    EXPECT_EQ(read_shared(marker), "MARKER-of-the-user");
    std::filesystem::remove_all(std::filesystem::path(system_folder));
}

// A collected file is judged by where it lies against the folder as its item names it: the
// product's log folder, or the company folder above it, replaced by a link to a folder outside
// packs nothing of that folder, whatever depth the link sits at, and says so naming only the
// folder (no name of what lies behind the link is said or listed). A file whose
// every name lies within the collected folder is the product's own: it is packed, once. The
// folder named in other letter case is the same folder.
TEST_F(package_fixture, ACollectedFileMustLieWithinItsFolderAsTheItemNamesIt) {
    if (!test_support::under_wine()) {
        GTEST_SKIP() << "its links are Unix links, which need Wine";
    }
    const std::wstring data = folder_.file(L"ProgramData");
    const temp_folder outside_log;
    const temp_folder outside_company;
    ASSERT_TRUE(write_file(outside_log.file(L"marker.log"), "MARKER-behind-the-log-folder"));
    std::filesystem::create_directories(std::filesystem::path(outside_company.file(L"Product\\log")));
    ASSERT_TRUE(write_file(outside_company.file(L"Product\\log\\marker.log"), "MARKER-behind-the-company-folder"));
    std::filesystem::create_directories(std::filesystem::path(data + L"\\Linked Log\\Product"));
    std::filesystem::create_directories(std::filesystem::path(data + L"\\Own\\Product\\log\\old"));
    const test_support::unix_link log_folder(data + L"\\Linked Log\\Product\\log", outside_log.path());
    const test_support::unix_link company_folder(data + L"\\Linked Company", outside_company.path());
    const std::wstring own_log = data + L"\\Own\\Product\\log";
    ASSERT_TRUE(write_file(own_log + L"\\product.log", "the product's own log"));
    ASSERT_TRUE(write_file(own_log + L"\\plain.log", "one name"));
    const test_support::unix_link kept_name(own_log + L"\\old\\product.log.1", own_log + L"\\product.log",
                                            test_support::unix_link::kind::hard);
    ASSERT_TRUE(log_folder.made() && company_folder.made() && kept_name.made());

    std::wstring other_case = own_log;
    std::transform(other_case.begin(), other_case.end(), other_case.begin(), towupper);
    const struct {
        const char* name;
        std::wstring from;
        bool subfolders;
        std::multiset<std::string> packed;
        const char* said; // part of the log line, or null
    } rows[] = {
        {"the log folder a link", data + L"\\Linked Log\\Product\\log\\*", false, {},
         "\\Linked Log\\Product\\log\" is left out of the package: it is a link, or a folder above it is one"},
        {"the company folder a link", data + L"\\Linked Company\\Product\\log\\*", false, {},
         "\\Linked Company\\Product\\log\" is left out of the package: it is a link, or a folder above it is one"},
        {"a log whose other name lies within the folder", own_log + L"\\product.log", false,
         {"the product's own log"}, nullptr},
        {"both names of a log listed", own_log + L"\\*", true,
         {"one name", "the product's own log"}, "\" is not packed again: it is another name of \""},
        {"a log of one name", own_log + L"\\plain.log", false, {"one name"}, nullptr},
        {"the folder in other letter case", other_case + L"\\plain.log", false, {"one name"}, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const size_t log_before = log().size();
        support_fwk::Files::copyFiles({.from = row.from.c_str(), .includeSubfolders = row.subfolders}, nullptr);
        std::multiset<std::string> packed;
        for (const auto& [name, content] : close_and_read()) {
            packed.insert(content);
        }
        EXPECT_EQ(packed, row.packed);
        const std::string lines = log().substr(log_before);
        EXPECT_EQ(lines.find("marker.log"), std::string::npos) << "nothing behind a link is named: " << lines;
        if (row.said != nullptr) {
            EXPECT_NE(lines.find(row.said), std::string::npos) << lines;
        } else {
            EXPECT_EQ(lines.find("left out"), std::string::npos) << lines;
        }
        open();
    }
    EXPECT_EQ(read_shared(outside_log.file(L"marker.log")), "MARKER-behind-the-log-folder");
}

// Another program that changes a log while the copy reads it: after the first chunk of a read
// of it (the first read only, or every read).
class changing_program {
public:
    using change = void (*)(const std::wstring& path, int time);

    changing_program(std::wstring path, change what, bool every_read) {
        state() = {std::move(path), what, every_read, 0};
        files::set_copy_read_observer_for_test(&on_read);
    }
    ~changing_program() { files::set_copy_read_observer_for_test(nullptr); }
    changing_program(const changing_program&) = delete;
    changing_program& operator=(const changing_program&) = delete;

    static constexpr uint64_t chunk = 1 << 20; // what the copy reads at once

private:
    struct settings {
        std::wstring path;
        change what = nullptr;
        bool every_read = false;
        int times = 0;
    };
    static settings& state() {
        static settings current;
        return current;
    }
    static void on_read(uint64_t read_so_far) {
        settings& current = state();
        if (read_so_far == chunk && (current.every_read || current.times == 0)) {
            current.what(current.path, ++current.times);
        }
    }
};

std::string log_of(char letter, uint64_t size) {
    return std::string(static_cast<size_t>(size), letter);
}

// A log another program changes while its copy is read, through the real copy of the collection:
// judged by what the package holds and what support.log says. A file that shrank or was written
// anew is read again and packed as it is then; one that only grew is packed as it was when its
// read began; one renamed away (rotated) is packed whole as the old file, which the copy holds
// open. One that changes during every read is packed as its last read, with a line naming it.
TEST_F(package_fixture, ACopyIsJudgedByWhatTheFileWasWhileAnotherProgramChangesIt) {
    constexpr uint64_t size = 2 * changing_program::chunk + changing_program::chunk / 2;
    constexpr uint64_t chunk = changing_program::chunk;
    const struct {
        const char* name;
        changing_program::change what;
        bool every_read;
        std::string packed;
        bool said;
    } rows[] = {
        {"shrunk",
         [](const std::wstring& path, int time) {
             ASSERT_TRUE(zip::test_support::rewrite_in_place(path, log_of('A', chunk / 2), time));
         },
         false, log_of('A', chunk / 2), false},
        {"truncated and refilled",
         [](const std::wstring& path, int time) {
             ASSERT_TRUE(zip::test_support::rewrite_in_place(path, log_of('B', size), time));
         },
         false, log_of('B', size), false},
        {"truncated and refilled longer",
         [](const std::wstring& path, int time) {
             ASSERT_TRUE(zip::test_support::rewrite_in_place(path, log_of('B', size + chunk), time));
         },
         false, log_of('B', size + chunk), false},
        {"grown",
         [](const std::wstring& path, int) { ASSERT_TRUE(zip::test_support::append_to(path, log_of('C', chunk))); },
         false, log_of('A', size), false},
        {"renamed away",
         [](const std::wstring& path, int) {
             ASSERT_TRUE(MoveFileExW(path.c_str(), (path + L".1").c_str(), MOVEFILE_REPLACE_EXISTING)) << GetLastError();
             ASSERT_TRUE(write_file(path, log_of('D', size)));
         },
         false, log_of('A', size), false},
        {"never still",
         [](const std::wstring& path, int time) {
             ASSERT_TRUE(zip::test_support::rewrite_in_place(path, log_of(static_cast<char>('E' + time), size), time));
         },
         true,
         log_of(static_cast<char>('E' + files::reads_until_given_up - 1), chunk) +
             log_of(static_cast<char>('E' + files::reads_until_given_up), size - chunk),
         true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::wstring path = source(L"product.log", log_of('A', size));
        ASSERT_TRUE(zip::test_support::stamp_last_write(path, 0));
        const size_t log_before = log().size();
        {
            const changing_program program(path, row.what, row.every_read);
            support_fwk::Files::copyFiles({.from = path.c_str()}, nullptr);
        }
        std::vector<std::string> packed;
        for (const auto& [name, content] : close_and_read()) {
            packed.push_back(content);
        }
        ASSERT_EQ(packed.size(), 1u);
        EXPECT_EQ(packed[0].size(), row.packed.size());
        EXPECT_TRUE(packed[0] == row.packed) << "the entry is not what the file was";
        const std::string lines = log().substr(log_before);
        const std::string line = "The file \"" + to_narrow(path) + "\" changed while it was read";
        EXPECT_EQ(lines.find(line) != std::string::npos, row.said) << lines;
        DeleteFileW(path.c_str());
        DeleteFileW((path + L".1").c_str());
        open();
    }
}

TEST_F(package_fixture, UnpackableFilesAreSkippedWithTheirCodeInTheLog) {
    const std::wstring locked = source(L"locked.bin", "held exclusively");
    const win::unique_handle holder(CreateFileW(locked.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(holder);

    EXPECT_EQ(add_file_to_package(nullptr, locked.c_str(), nullptr, true, nullptr), 87u);
    EXPECT_EQ(add_file_to_package(L"gone.txt", folder_.file(L"gone.txt").c_str(), nullptr, true, nullptr), 2u);
    EXPECT_EQ(add_file_to_package(L"folder", folder_.path().c_str(), nullptr, true, nullptr), 2u);
    EXPECT_EQ(add_file_to_package(L"locked.bin", locked.c_str(), nullptr, true, nullptr), 32u);
    EXPECT_NE(add_file_to_package(L"direct.bin", locked.c_str(), nullptr, false, nullptr), 0u) << "the zip's refusal";
    EXPECT_EQ(add_file_to_package(L"kept.txt", source(L"kept.txt", "kept").c_str(), nullptr, true, nullptr), 0u);
    // A folder or a missing file leaves its name free for a real file.
    EXPECT_EQ(add_file_to_package(L"folder", source(L"real.txt", "real").c_str(), nullptr, true, nullptr), 0u);
    EXPECT_FALSE(support_fwk::package_disk_full()) << "what the machine lacks leaves the package whole";

    const std::string lines = log();
    EXPECT_NE(lines.find("Unable to add 'gone.txt' to the package from '"), std::string::npos) << lines;
    EXPECT_NE(lines.find("gone.txt': error 2\r\n"), std::string::npos) << lines;
    EXPECT_NE(lines.find("Unable to add 'locked.bin' to the package from '"), std::string::npos) << lines;
    EXPECT_NE(lines.find("locked.bin': error 32\r\n"), std::string::npos) << lines;
    EXPECT_NE(lines.find("ZIP error: "), std::string::npos) << lines;
    const auto entries = close_and_read();
    EXPECT_EQ(entries, (std::map<std::string, std::string>{{"kept.txt", "kept"}, {"folder", "real"}}));
}

TEST_F(package_fixture, FilesFromManyThreadsArriveWhole) {
    constexpr int threads = 8;
    constexpr int files_per_thread = 12;
    std::map<std::string, std::string> expected;
    std::vector<std::vector<std::wstring>> sources(threads);
    for (int t = 0; t < threads; ++t) {
        for (int f = 0; f < files_per_thread; ++f) {
            const std::string name = "t" + std::to_string(t) + "_" + std::to_string(f) + ".txt";
            const std::string content = zip::test_support::text_like(20'000 + 997 * f, t * 100 + f);
            sources[t].push_back(source(std::wstring(name.begin(), name.end()), content));
            expected["Logs/" + name] = content;
        }
    }
    std::vector<std::thread> workers;
    std::atomic<int> failures{0};
    const auto add = [&](const std::wstring& path, const wchar_t* folder, bool copy_first) {
        const std::wstring name = path.substr(path.find_last_of(L'\\') + 1);
        if (add_file_to_package(name.c_str(), path.c_str(), folder, copy_first, nullptr) != 0) {
            ++failures;
        }
    };
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            // Half the threads pack copies, half the files themselves; each also adds the files of
            // the next thread under the same names in other letter case, which must not double them.
            for (int f = 0; f < files_per_thread; ++f) {
                add(sources[t][f], L"Logs\\", t % 2 == 0);
                add(sources[(t + 1) % threads][f], L"LOGS\\", t % 2 != 0);
            }
        });
    }
    for (auto& worker : workers) {
        worker.join();
    }
    EXPECT_EQ(failures.load(), 0);
    std::map<std::string, std::string> entries;
    for (const auto& [name, content] : close_and_read()) {
        entries["Logs/" + name.substr(5)] = content;
    }
    EXPECT_EQ(entries.size(), expected.size());
    for (const auto& [name, content] : expected) {
        const auto found = entries.find(name);
        ASSERT_NE(found, entries.end()) << name;
        EXPECT_EQ(found->second, content) << name;
    }
}

// Many threads at once, files of every size: empty, small, incompressible megabytes under
// deflated and stored names, a large log; some through a batch meanwhile. Each entry arrives
// once, whole, with its checksum, and nothing of the compressing stays behind.
TEST_F(package_fixture, FilesOfEverySizeFromManyThreadsArriveWholeWithTheirChecksums) {
    std::vector<std::pair<std::string, std::string>> files; // archive name, content
    for (int i = 0; i < 8; ++i) {
        files.emplace_back("empty" + std::to_string(i) + ".txt", "");
    }
    for (int i = 0; i < 160; ++i) {
        files.emplace_back("logs/f" + std::to_string(i) + ".log",
                           zip::test_support::text_like(i % 3 == 0 ? 40 + i : 2'000 + 700 * i, i));
    }
    files.emplace_back("noise1.bin", zip::test_support::random_bytes(1'500'000, 1));
    files.emplace_back("noise2.bin", zip::test_support::random_bytes(1'300'000, 2));
    files.emplace_back("dumps/packed.zip", zip::test_support::random_bytes(1'200'000, 3));
    files.emplace_back("big/trace.log", zip::test_support::text_like(6'000'000, 4));
    std::vector<std::wstring> paths;
    for (size_t i = 0; i < files.size(); ++i) {
        paths.push_back(source(L"s" + std::to_wstring(i), files[i].second));
    }
    const auto wide = [](const std::string& name) { return std::wstring(name.begin(), name.end()); };

    const size_t batch_start = files.size() - 40;
    std::atomic<size_t> next{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 10; ++t) {
        workers.emplace_back([&] {
            for (size_t i = next++; i < batch_start; i = next++) {
                if (add_file_to_package(wide(files[i].first).c_str(), paths[i].c_str(), nullptr, i % 2 == 0, nullptr) != 0) {
                    ++failures;
                }
            }
        });
    }
    workers.emplace_back([&] {
        std::vector<support_fwk::package_file_request> batch;
        for (size_t i = batch_start; i < files.size(); ++i) {
            batch.push_back(request(wide(files[i].first), paths[i], L"", i % 2 == 0));
        }
        for (const uint32_t result : support_fwk::add_files_to_package(batch)) {
            failures += result != 0 ? 1 : 0;
        }
    });
    for (std::thread& worker : workers) {
        worker.join();
    }
    EXPECT_EQ(failures.load(), 0);

    close_package();
    const auto zip = zip::test_support::read_test_zip(read_shared(zip_path()));
    ASSERT_TRUE(zip);
    std::map<std::string, const zip::test_support::test_entry*> entries;
    for (const auto& entry : zip->entries) {
        EXPECT_TRUE(entries.emplace(entry.central.name, &entry).second) << "twice: " << entry.central.name;
    }
    EXPECT_EQ(entries.size(), files.size());
    for (const auto& [name, content] : files) {
        const auto found = entries.find(name);
        ASSERT_NE(found, entries.end()) << name;
        const zip::test_support::test_entry& entry = *found->second;
        const auto data = entry.central.method == 8 ? zip::test_support::inflate_raw(entry.data)
                                                    : std::optional<std::string>(entry.data);
        EXPECT_EQ(entry.central.method, name.ends_with(".zip") ? 0 : 8) << name;
        EXPECT_TRUE(data == content) << name;
        EXPECT_EQ(entry.uncompressed_size, content.size()) << name;
        EXPECT_EQ(entry.central.crc, zip::crc32_update(0, content.data(), static_cast<uint32_t>(content.size())))
            << name;
    }
    EXPECT_TRUE(std::filesystem::is_empty(std::filesystem::path(temp_path()))) << "copies or temporaries left";
}

// A batch is prepared side by side but arrives in its order, each file with the result it
// would have on its own.
TEST_F(package_fixture, ABatchArrivesInItsOrderWithEachFilesResult) {
    const std::vector<support_fwk::package_file_request> batch{
        request(L"c.txt", source(L"c.txt", zip::test_support::text_like(300'000, 5)), L"B\\", true),
        request(L"gone.txt", folder_.file(L"gone.txt"), L"B\\", true),
        request(L"C.TXT", source(L"other.txt", "other"), L"b\\", true), // the name is taken: skipped
        request(L"a.txt", source(L"a.txt", "a"), L"B\\", false),
        request(L"folder", folder_.path(), L"", true),
        request(L"b.zip", source(L"b.zip", zip::test_support::random_bytes(200'000, 6)), L"", true),
    };
    EXPECT_EQ(support_fwk::add_files_to_package(batch), (std::vector<uint32_t>{0, 2, 0, 0, 2, 0}));
    close_package();
    const auto zip = zip::test_support::read_test_zip(read_shared(zip_path()));
    ASSERT_TRUE(zip);
    std::vector<std::string> names;
    for (const auto& entry : zip->entries) {
        names.push_back(entry.central.name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"B/c.txt", "B/a.txt", "b.zip"}));
    EXPECT_NE(log().find("Unable to add 'B/gone.txt' to the package from '"), std::string::npos) << log();
}

// It only ends a test that would hang: a native machine's generous bound, scaled.
const auto hang_limit = zel::test_support::hang_bound(std::chrono::seconds(20));

// The entries of a zip as a reader sees them, in their order: everything but the offsets and the
// "UT" times (those of a private copy's access and creation are the moment it was made).
std::vector<std::string> entry_summaries(const std::string& zip_bytes) {
    std::vector<std::string> summaries;
    const auto zip = zip::test_support::read_test_zip(zip_bytes);
    EXPECT_TRUE(zip);
    if (zip) {
        for (const auto& entry : zip->entries) {
            summaries.push_back(entry.central.name + " method " + std::to_string(entry.central.method) + " flags " +
                                std::to_string(entry.central.flags) + " crc " + std::to_string(entry.central.crc) +
                                " size " + std::to_string(entry.uncompressed_size) + " time " +
                                std::to_string(entry.central.dos_time_date) + " attributes " +
                                std::to_string(entry.central.external_attributes) + " data " +
                                std::to_string(entry.data.size()) + ":" + entry.data);
        }
    }
    return summaries;
}

// The files and folders in a folder (not below it).
size_t entries_in(const std::wstring& folder) {
    std::error_code error;
    size_t count = 0;
    for (std::filesystem::directory_iterator it(std::filesystem::path(folder), error), end; !error && it != end;
         it.increment(error)) {
        ++count;
    }
    return count;
}

// Watches a batch's files as each one's compression begins (the observers are plain functions,
// so the state is shared): holds the first file's compression until the other threads wait for
// room or a file past the bound begins, and counts the copies and spills in the temporary folder.
struct batch_watch {
    static inline std::mutex lock;
    static inline std::condition_variable changed;
    static inline std::map<std::wstring, size_t> place;  // source -> its place in the batch
    static inline std::wstring staging;                  // the package's temporary folder
    static inline size_t bound = 0;
    static inline unsigned threads = 0;
    static inline unsigned waiting = 0;        // threads that found no room
    static inline bool held = false;           // the first file waits
    static inline bool past_the_bound = false; // a file at or past the bound began while the first was held
    static inline bool others_waited = false;
    static inline size_t most_in_folder = 0;
    static inline size_t in_folder_while_held = 0;

    batch_watch(std::map<std::wstring, size_t> places, std::wstring temp_folder) {
        const std::lock_guard guard(lock);
        place = std::move(places);
        staging = std::move(temp_folder);
        threads = environment::usable_processor_count();
        bound = size_t{threads} * files_in_flight_per_thread;
        waiting = 0;
        held = past_the_bound = others_waited = false;
        most_in_folder = in_folder_while_held = 0;
        set_compression_observer_for_test(&compression_begins);
        tasklib::set_room_wait_observer_for_test(&room_wait);
    }
    ~batch_watch() {
        set_compression_observer_for_test(nullptr);
        tasklib::set_room_wait_observer_for_test(nullptr);
    }
    batch_watch(const batch_watch&) = delete;
    batch_watch& operator=(const batch_watch&) = delete;

    static void compression_begins(const wchar_t* source) {
        std::unique_lock guard(lock);
        most_in_folder = std::max(most_in_folder, entries_in(staging));
        const size_t at = place.at(source);
        if (held && at >= bound) {
            past_the_bound = true;
            changed.notify_all();
        }
        if (at == 0) {
            held = true;
            others_waited = changed.wait_for(guard, hang_limit, [] { return past_the_bound || waiting + 1 >= threads; });
            in_folder_while_held = entries_in(staging);
            held = false;
        }
    }

    static void room_wait() {
        const std::lock_guard guard(lock);
        ++waiting;
        changed.notify_all();
    }
};

// A large file first in a batch holds back the files after it at the bound of a few per thread:
// while it compresses, the other threads prepare the files up to the bound and then wait,
// instead of copying and compressing the whole batch into the temporary folder behind it. The
// package is the same as one made without the hold.
TEST_F(package_fixture, ALargeFirstFileHoldsTheBatchAtItsBound) {
    std::vector<support_fwk::package_file_request> batch;
    std::map<std::wstring, size_t> places;
    const size_t count = size_t{environment::usable_processor_count()} * files_in_flight_per_thread + 12;
    for (size_t i = 0; i < count; ++i) {
        const std::wstring name = L"f" + std::to_wstring(i) + L".log";
        const std::wstring path = source(name, zip::test_support::text_like(i == 0 ? 2'000'000 : 3'000 + i, i));
        batch.push_back(request(name, path, L"logs\\", true));
        places[path] = i;
    }
    {
        const batch_watch watch(places, temp_path());
        EXPECT_EQ(support_fwk::add_files_to_package(batch), std::vector<uint32_t>(count, 0u));
    }
    EXPECT_TRUE(batch_watch::others_waited) << "the other threads neither waited nor ran past the bound";
    EXPECT_FALSE(batch_watch::past_the_bound) << "a file past the bound began while the first compressed";
    EXPECT_LE(batch_watch::in_folder_while_held, batch_watch::bound);
    EXPECT_LE(batch_watch::most_in_folder, batch_watch::bound);
    EXPECT_TRUE(std::filesystem::is_empty(std::filesystem::path(temp_path())));
    close_package();
    const std::vector<std::string> held = entry_summaries(read_shared(zip_path()));

    open();
    EXPECT_EQ(support_fwk::add_files_to_package(batch), std::vector<uint32_t>(count, 0u));
    close_package();
    const std::vector<std::string> free_running = entry_summaries(read_shared(zip_path()));
    ASSERT_EQ(held.size(), count);
    EXPECT_EQ(held, free_running);
    for (size_t i = 0; i < count; ++i) {
        EXPECT_EQ(held[i].substr(0, held[i].find(' ')), "logs/f" + std::to_string(i) + ".log");
    }
}

// Holds each of the first `threads` files of a batch as its compression begins until all of them
// have begun.
struct compressions_at_once {
    static inline std::mutex lock;
    static inline std::condition_variable changed;
    static inline std::map<std::wstring, size_t> place;
    static inline unsigned threads = 0;
    static inline unsigned begun = 0; // of the first `threads` files
    static inline bool all_at_once = true;

    static void compression_begins(const wchar_t* source) {
        std::unique_lock guard(lock);
        if (place.at(source) < threads) {
            ++begun;
            changed.notify_all();
            all_at_once = changed.wait_for(guard, hang_limit, [] { return begun >= threads; }) && all_at_once;
        }
    }
};

// The nearest sound case: a batch of small files still compresses on every thread at once.
TEST_F(package_fixture, SmallFilesOfABatchCompressOnEveryThreadAtOnce) {
    std::vector<support_fwk::package_file_request> batch;
    compressions_at_once::threads = environment::usable_processor_count();
    compressions_at_once::begun = 0;
    compressions_at_once::all_at_once = true;
    compressions_at_once::place.clear();
    for (size_t i = 0; i < 3 * size_t{compressions_at_once::threads}; ++i) {
        const std::wstring name = L"s" + std::to_wstring(i) + L".txt";
        batch.push_back(request(name, source(name, "small " + std::to_string(i)), L"", i % 2 == 0));
        compressions_at_once::place[batch.back().source_path] = i;
    }
    set_compression_observer_for_test(&compressions_at_once::compression_begins);
    EXPECT_EQ(support_fwk::add_files_to_package(batch), std::vector<uint32_t>(batch.size(), 0u));
    set_compression_observer_for_test(nullptr);
    EXPECT_TRUE(compressions_at_once::all_at_once) << "fewer files than threads compressed at once";
    const auto entries = close_and_read();
    EXPECT_EQ(entries.size(), batch.size());
    EXPECT_EQ(entries.at("s0.txt"), "small 0");
}

// An archive file whose writes wait while a test holds them, to keep an entry's append going.
struct held_writes {
    static inline std::mutex lock;
    static inline std::condition_variable changed;
    static inline bool holding = false; // the next write waits until it is let go
    static inline bool a_write_waits = false;

    class file final : public zip::archive_file {
    public:
        explicit file(std::unique_ptr<zip::archive_file> inner) : inner_(std::move(inner)) {}
        bool write(const void* data, uint32_t count, uint32_t& written) override {
            {
                std::unique_lock guard(lock);
                if (holding) {
                    a_write_waits = true;
                    changed.notify_all();
                    changed.wait_for(guard, hang_limit, [] { return !holding; });
                }
            }
            return inner_->write(data, count, written);
        }
        bool seek(uint64_t offset) override { return inner_->seek(offset); }

    private:
        std::unique_ptr<zip::archive_file> inner_;
    };

    static std::unique_ptr<zip::archive_file> make(const std::wstring& path) {
        std::unique_ptr<zip::archive_file> inner = zip::create_archive_file(path);
        return inner ? std::make_unique<file>(std::move(inner)) : nullptr;
    }

    static void hold() {
        const std::lock_guard guard(lock);
        holding = true;
        a_write_waits = false;
    }

    static void let_go() {
        const std::lock_guard guard(lock);
        holding = false;
        changed.notify_all();
    }

    static bool wait_for(const bool& flag) {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, hang_limit, [&] { return flag; });
    }
};

// While one file's entry is appended (its writes held), a file from another thread still starts
// compressing: the append holds only the zip's writing, not the way in to it.
TEST_F(package_fixture, AnotherFileCompressesWhileAnEntryIsAppended) {
    close_package();
    zip::set_archive_file_maker(&held_writes::make);
    open();
    zip::set_archive_file_maker(nullptr);
    static bool second_compresses = false;
    second_compresses = false;
    const std::wstring first = source(L"first.log", zip::test_support::text_like(200'000, 1));
    const std::wstring second = source(L"second.log", "second");
    set_compression_observer_for_test([](const wchar_t* path) {
        if (std::wstring(path).find(L"second.log") != std::wstring::npos) {
            const std::lock_guard guard(held_writes::lock);
            second_compresses = true;
            held_writes::changed.notify_all();
        }
    });
    held_writes::hold();
    std::thread appending([&] { EXPECT_EQ(add_file_to_package(L"first.log", first.c_str(), nullptr, false, nullptr), 0u); });
    EXPECT_TRUE(held_writes::wait_for(held_writes::a_write_waits)) << "the first file was never appended";
    std::thread other([&] { EXPECT_EQ(add_file_to_package(L"second.log", second.c_str(), nullptr, true, nullptr), 0u); });
    EXPECT_TRUE(held_writes::wait_for(second_compresses)) << "the second file waited for the first one's append";
    held_writes::let_go();
    appending.join();
    other.join();
    set_compression_observer_for_test(nullptr);
    EXPECT_EQ(close_and_read(), (std::map<std::string, std::string>{
                                    {"first.log", zip::test_support::text_like(200'000, 1)}, {"second.log", "second"}}));
}

TEST_F(package_fixture, ASecondPackageStartsWithoutTheNamesOfTheFirst) {
    EXPECT_EQ(add_file_to_package(L"Support.log", source(L"one.txt", "one").c_str(), nullptr, true, nullptr), 0u);
    EXPECT_EQ(close_and_read(), (std::map<std::string, std::string>{{"Support.log", "one"}}));
    open();
    EXPECT_EQ(add_file_to_package(L"Support.log", source(L"two.txt", "two").c_str(), nullptr, true, nullptr), 0u);
    EXPECT_EQ(close_and_read(), (std::map<std::string, std::string>{{"Support.log", "two"}}));
}

// The zip cuts names to 259 characters and 259 UTF-8 bytes, and the cut never leaves a file
// named like a folder. Different files whose names meet only after the cut are all packed, the
// later ones under a numbered name; the same full name added again is still skipped.
TEST_F(package_fixture, FilesWhoseNamesMeetOnlyAfterTheCutAreAllPacked) {
    const std::wstring cyrillic_folder = std::wstring(130, L'\u0416') + L"\\"; // 260 UTF-8 bytes
    const std::wstring long_folder = std::wstring(258, L'f') + L"\\";
    EXPECT_EQ(add_file_to_package(L"a.txt", source(L"a.txt", "first").c_str(), cyrillic_folder.c_str(), true, nullptr), 0u);
    EXPECT_EQ(add_file_to_package(L"b.txt", source(L"b.txt", "second").c_str(), cyrillic_folder.c_str(), true, nullptr), 0u);
    EXPECT_EQ(add_file_to_package(L"A.TXT", source(L"again.txt", "again").c_str(), cyrillic_folder.c_str(), true, nullptr), 0u);
    EXPECT_EQ(add_file_to_package(L"c.txt", source(L"c.txt", "third").c_str(), cyrillic_folder.c_str(), false, nullptr), 0u);
    EXPECT_EQ(add_file_to_package(L"d.txt", source(L"d.txt", "fourth").c_str(), long_folder.c_str(), false, nullptr), 0u);

    close_package();
    const auto zip = zip::test_support::read_test_zip(read_shared(zip_path()));
    ASSERT_TRUE(zip);
    std::vector<std::string> names;
    std::vector<std::optional<std::string>> contents;
    for (const auto& entry : zip->entries) {
        names.push_back(entry.central.name);
        EXPECT_EQ(entry.local.name, entry.central.name);
        EXPECT_LE(entry.central.name.size(), 259u);
        contents.push_back(zip::test_support::inflate_raw(entry.data));
    }
    std::string cyrillic_128;
    for (int i = 0; i < 128; ++i) {
        cyrillic_128 += "\xD0\x96";
    }
    EXPECT_EQ(names, (std::vector<std::string>{cyrillic_128 + "\xD0\x96", cyrillic_128 + "~2", cyrillic_128 + "~3",
                                               std::string(258, 'f')}));
    EXPECT_EQ(contents, (std::vector<std::optional<std::string>>{"first", "second", "third", "fourth"}));
    // The names are not all ASCII, so only the start of the line is sure to be readable.
    EXPECT_NE(log().find("The shortened archive name of '"), std::string::npos) << log();
}

// A numbered file's log line says what took its name: its own name was shortened and meets
// another, or its whole name is held by an earlier file's shortened or numbered name.
TEST_F(package_fixture, ANumberedFileLogsWhatTookItsName) {
    const std::wstring long_name(259, L'n');
    const std::wstring stem = long_name.substr(0, 257);
    struct row {
        std::wstring name;
        std::wstring stored;
        std::string line_start; // before the name; empty when no line is written
        std::string after_name;
    };
    const row rows[] = {
        {long_name + L"a", long_name, "", ""},
        {long_name + L"b", stem + L"~2", "The shortened archive name of '", "' is taken"},
        {stem + L"~2", stem + L"~3", "The archive name of '", "' is taken by an earlier file's numbered name"},
        {long_name, stem + L"~4", "The archive name of '", "' is taken by an earlier file's shortened name"},
    };
    std::map<std::string, std::string> expected_entries;
    std::vector<std::string> expected_lines;
    for (size_t i = 0; i < std::size(rows); ++i) {
        const std::string content = "file " + std::to_string(i);
        const std::wstring path = source(L"s" + std::to_wstring(i) + L".txt", content);
        EXPECT_EQ(add_file_to_package(rows[i].name.c_str(), path.c_str(), nullptr, false, nullptr), 0u) << "row " << i;
        expected_entries[to_narrow(rows[i].stored)] = content;
        if (!rows[i].line_start.empty()) {
            expected_lines.push_back(rows[i].line_start + to_narrow(rows[i].name) + rows[i].after_name +
                                     ": it is packed as '" + to_narrow(rows[i].stored) + "' from '" +
                                     to_narrow(path) + "'");
        }
    }
    std::vector<std::string> lines;
    for (const std::string& line : test_support::log_lines(log())) {
        if (line.find("archive name") != std::string::npos) {
            lines.push_back(line.substr(line.find('\t') + 1));
        }
    }
    EXPECT_EQ(lines, expected_lines);
    EXPECT_EQ(close_and_read(), expected_entries);
}

// Many files that meet after the cut take the free numbers in turn: a number held by another file
// (in any letter case, taken before the run reached it) is passed over, a cut name in other
// letter case counts with the rest, and a file asked for again keeps its first name.
TEST_F(package_fixture, ManyFilesThatMeetAfterTheCutTakeTheFreeNumbersInTurn) {
    constexpr unsigned count = 400;
    const std::wstring long_stem = std::wstring(300, L'x') + L"-";
    const std::wstring source_path = source(L"source.log", "log");
    const auto capitals = [](std::wstring text) {
        for (wchar_t& c : text) {
            c = c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c;
        }
        return text;
    };
    const auto add = [&](const std::wstring& name, const wchar_t* folder) {
        EXPECT_EQ(add_file_to_package(name.c_str(), source_path.c_str(), folder, false, nullptr), 0u) << to_narrow(name);
    };
    std::set<std::string> expected;
    std::set<unsigned> held; // numbers taken by files of their own
    unsigned number = 0;     // of the last file that met the others (1: the cut name itself)
    for (unsigned i = 0; i < count; ++i) {
        const std::wstring folder = i % 100 == 50 ? L"LOGS\\" : L"logs\\";
        const std::wstring cut_name = zip::archive_name(folder + long_stem);
        if (i % 7 == 3) { // a file of its own takes, in capitals, a number the run reaches soon
            held.insert(number + 3);
            const std::wstring own = capitals(zip::numbered_archive_name(cut_name, number + 3));
            add(own, nullptr);
            expected.insert(to_narrow(own));
        }
        do {
            ++number;
        } while (held.count(number) != 0);
        add(long_stem + std::to_wstring(i), folder.c_str());
        expected.insert(to_narrow(number == 1 ? cut_name : zip::numbered_archive_name(cut_name, number)));
    }
    add(capitals(long_stem) + L"0", L"LOGS\\");
    add(long_stem + L"1", L"logs\\");

    std::set<std::string> names;
    for (const auto& [name, content] : close_and_read()) {
        names.insert(name);
    }
    EXPECT_EQ(names, expected);
    const auto zip = zip::test_support::read_test_zip(read_shared(zip_path()));
    ASSERT_TRUE(zip);
    EXPECT_EQ(zip->entries.size(), expected.size()) << "every name once";
}

// Files whose names meet after the cut in long folders (the room left after the folder for 3, 2,
// 1 and no characters): each is packed once, under a name of its own directly in its folder,
// with no "." or ".." part, and the zip holds the very name the package claimed for it. Only a
// folder that fills the limits puts its files beside itself. A folder with room for one character
// holds 35 names ("~", 2-9, a-z); the files beyond them are skipped with 206.
TEST_F(package_fixture, FilesThatMeetAfterTheCutStayInTheirFolderOnceEach) {
    const auto long_folder = [](size_t length, wchar_t letter) {
        return std::wstring(100, L'a') + L"/" + std::wstring(100, L'b') + L"/" + std::wstring(length - 202, letter);
    };
    struct row {
        std::wstring folder;
        std::vector<std::wstring> names;
        std::string prefix; // of every stored name, with nothing but the last part after it
        size_t skipped;     // the last files, which find no name left
    };
    const auto meeting = [](const std::wstring& start, size_t count) {
        std::vector<std::wstring> names;
        for (size_t i = 0; i < count; ++i) {
            names.push_back(start + std::wstring(300, L'x') + std::to_wstring(i) + L".log");
        }
        return names;
    };
    std::vector<std::wstring> one_character = {L".hidden-one.txt", L".hidden-two.txt", L"p.txt", L"\u00e9t\u00e9.txt"};
    for (const std::wstring& name : meeting(L"x", 40)) {
        one_character.push_back(name);
    }
    const auto prefix_of = [&](size_t length, wchar_t letter) {
        return to_narrow(long_folder(length, letter)) + "/";
    };
    const std::string beside = std::string(100, 'a') + "/" + std::string(100, 'b') + "/";
    const row rows[] = {
        {long_folder(255, L'd'), meeting(L"abc", 100), prefix_of(255, L'd'), 0},
        {long_folder(256, L'c'), meeting(L"ab", 100), prefix_of(256, L'c'), 0},
        {long_folder(257, L'e'), one_character, prefix_of(257, L'e'), 9},
        {long_folder(258, L'f'), meeting(L"a", 3), beside, 0},
    };
    std::map<std::string, std::pair<size_t, size_t>> file_of_content; // content -> row, name
    for (size_t r = 0; r < std::size(rows); ++r) {
        const std::wstring folder = rows[r].folder + L"/";
        for (size_t i = 0; i < rows[r].names.size(); ++i) {
            const std::string content = "row " + std::to_string(r) + " file " + std::to_string(i);
            const std::wstring path = source(L"f" + std::to_wstring(r) + L"-" + std::to_wstring(i) + L".txt", content);
            const bool skipped = i >= rows[r].names.size() - rows[r].skipped;
            EXPECT_EQ(add_file_to_package(rows[r].names[i].c_str(), path.c_str(), folder.c_str(), false, nullptr),
                      skipped ? ERROR_FILENAME_EXCED_RANGE : 0u)
                << "row " << r << " file " << i;
            if (!skipped) {
                file_of_content[content] = {r, i};
            }
        }
    }
    EXPECT_NE(log().find("No archive name is left for '"), std::string::npos);

    close_package();
    const auto zip = zip::test_support::read_test_zip(read_shared(zip_path()));
    ASSERT_TRUE(zip);
    std::set<std::string> names; // in one letter case
    std::set<std::string> contents;
    for (const auto& entry : zip->entries) {
        const std::string& name = entry.central.name;
        EXPECT_EQ(entry.local.name, name);
        EXPECT_LE(name.size(), 259u);
        std::string lower = name;
        for (char& c : lower) {
            c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        }
        EXPECT_TRUE(names.insert(lower).second) << "twice: " << name;
        const std::optional<std::string> content = zip::test_support::inflate_raw(entry.data);
        ASSERT_TRUE(content) << name;
        contents.insert(*content);
        const auto file = file_of_content.find(*content);
        ASSERT_NE(file, file_of_content.end()) << name << " holds " << *content;
        const std::string& prefix = rows[file->second.first].prefix;
        EXPECT_EQ(name.substr(0, prefix.size()), prefix) << *content << " is stored as " << name;
        const std::string last_part = name.substr(std::min(prefix.size(), name.size()));
        EXPECT_TRUE(!last_part.empty() && last_part.find('/') == std::string::npos && last_part != "." &&
                    last_part != "..")
            << *content << " is stored as " << name;
    }
    EXPECT_EQ(contents.size(), file_of_content.size()) << "every file packed once";
}

// Names built from registry texts may hold ".." parts or a leading separator; none climbs out of
// the folder a reader extracts the package into.
TEST_F(package_fixture, NamesStayInsideTheArchiveRoot) {
    const std::wstring file = source(L"x.txt", "x");
    struct row {
        const wchar_t* folder;
        const wchar_t* name;
        uint32_t result;
    };
    const row rows[] = {
        {L"..\\..\\", L"up.txt", 0},
        {L"Data\\..\\..\\Windows\\", L"win.ini", 0},
        {L"\\", L"root.txt", 0},
        {L".\\", L"..", ERROR_INVALID_PARAMETER},
    };
    for (const row& r : rows) {
        EXPECT_EQ(add_file_to_package(r.name, file.c_str(), r.folder, true, nullptr), r.result) << r.name;
    }
    EXPECT_EQ(close_and_read(),
              (std::map<std::string, std::string>{{"up.txt", "x"}, {"Data/Windows/win.ini", "x"}, {"root.txt", "x"}}));
}

// A package whose output met a full disk is not kept; the next one starts whole.
TEST_F(package_fixture, TheNextPackageStartsWithoutTheLastOnesFullDisk) {
    support_fwk::note_package_write_failure(ERROR_HANDLE_DISK_FULL);
    EXPECT_TRUE(support_fwk::package_disk_full());
    close_package();
    open();
    EXPECT_FALSE(support_fwk::package_disk_full());
}

TEST_F(package_fixture, TheCollectionEnginePacksThroughTheOpenPackage) {
    EXPECT_EQ(support_fwk::add_file_to_package(L"r.txt", source(L"r.txt", "report").c_str(), L"health\\", true, folder_.path()), 0u);
    EXPECT_EQ(close_and_read(), (std::map<std::string, std::string>{{"health/r.txt", "report"}}));
}

// Copies and temporaries on a disk too small for them (scripts/small-disk).
class package_copy_full_disk : public testing::Test {
protected:
    void SetUp() override {
        if (small_disk.empty()) {
            GTEST_SKIP() << "needs a small disk (scripts/small-disk)";
        }
    }
    const std::wstring small_disk = test_support::small_disk_folder();
};

// A copy that runs out of disk leaves nothing of itself, also before the package is closed, and
// marks the package as lacking a file.
TEST_F(package_copy_full_disk, FailedCopyLeavesNoPartialCopy) {
    temp_folder folder;
    const std::wstring large = folder.file(L"large.bin");
    ASSERT_TRUE(write_file(large, std::string(1 << 20, 'x')));  // larger than the whole small disk
    const std::wstring copies = small_disk + L"\\copies";
    zip::ZipHandle* zip = zip::create_zip(folder.file(L"package.zip").c_str(), nullptr, false);
    ASSERT_NE(zip, nullptr);
    open_package(zip, copies);
    support_fwk::set_support_log_folder(folder.path());

    EXPECT_EQ(add_file_to_package(L"large.bin", large.c_str(), nullptr, true, nullptr), static_cast<uint32_t>(ERROR_DISK_FULL));
    EXPECT_TRUE(support_fwk::package_disk_full()) << "the package lacks the file";
    const std::vector<std::wstring> left = files::list_directory(copies, L"*", true, true);
    EXPECT_TRUE(left.empty()) << testing::PrintToString(left);
    close_package();
    support_fwk::set_support_log_folder(L"");
}

// Compressed data that does not fit in memory waits in a temporary file in the package's
// temporary folder; a full disk there fails that file only (the zip stays readable), leaves
// nothing behind, and marks the package as lacking a file.
TEST_F(package_copy_full_disk, AFullDiskWhileCompressingFailsThatFileOnly) {
    temp_folder folder;
    const std::wstring noise = folder.file(L"noise.bin");
    ASSERT_TRUE(write_file(noise, zip::test_support::random_bytes(1'500'000, 7))); // more than memory takes
    const std::wstring small = folder.file(L"small.txt");
    ASSERT_TRUE(write_file(small, "small"));
    const std::wstring temporaries = small_disk + L"\\staging";
    std::filesystem::create_directories(std::filesystem::path(temporaries));
    zip::ZipHandle* zip = zip::create_zip(folder.file(L"package.zip").c_str(), nullptr, false);
    ASSERT_NE(zip, nullptr);
    open_package(zip, temporaries);
    support_fwk::set_support_log_folder(folder.path());

    EXPECT_EQ(add_file_to_package(L"noise.bin", noise.c_str(), nullptr, false, nullptr), zip::result::write_failed);
    EXPECT_TRUE(support_fwk::package_disk_full()) << "the package lacks the file";
    EXPECT_EQ(add_file_to_package(L"small.txt", small.c_str(), nullptr, false, nullptr), 0u);
    const std::vector<std::wstring> left = files::list_directory(temporaries, L"*", true, true);
    EXPECT_TRUE(left.empty()) << testing::PrintToString(left);
    EXPECT_EQ(close_package(), 0u);
    support_fwk::set_support_log_folder(L"");
    const auto read = zip::test_support::read_test_zip(read_shared(folder.file(L"package.zip")));
    ASSERT_TRUE(read);
    ASSERT_EQ(read->entries.size(), 1u);
    EXPECT_EQ(read->entries[0].central.name, "small.txt");
    EXPECT_NE(read_shared(folder.file(L"support.log")).find("ZIP error: Error writing to file ("), std::string::npos);
}

// Jobs of the collection engine stop early on the window's Cancel: they read its flag.
TEST_F(package_fixture, TheCollectionEngineSeesTheCancelOfThePackage) {
    zip::package_progress().cancelled.store(1);
    EXPECT_TRUE(support_fwk::package_cancelled());
    zip::package_progress().cancelled.store(0);
    EXPECT_FALSE(support_fwk::package_cancelled());
}

} // namespace
} // namespace zel::app
