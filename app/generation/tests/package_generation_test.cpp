// Generating a package from a small script, one package after another in one process, its
// Cancel, also on the package thread, and an exception that stops it.
#include "app/generation/collection_run.h"
#include "app/generation/package_generation.h"
#include "app/generation/package_options.h"
#include "app/generation/package_state.h"
#include "app/generation/package_thread.h"
#include "app/package/package_archive.h"
#include "app/generation/run_staging.h"
#include "app/generation/tests/dump_file_value.h"
#include "app/main/command_line.h"
#include "app/main/latest_package.h"
#include "app/main/support_ini.h"
#include "app/zip/package_progress.h"
#include "app/zip/tests/deflate_test_support.h"
#include "app/zip/tests/refusing_disk.h"
#include "app/zip/tests/zip_test_reader.h"
#include "app/zip/zip_archive_file.h"
#include "app/zip/zip_result.h"

#include "support/collection/tests/hanging_command.h"
#include "support/collection/log/support_log.h"
#include "support/collection/tests/log/standard_error_capture.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/files/directories.h"
#include "framework/core/handles/handle.h"
#include "framework/core/system/os_version.h"
#include "framework/core/tests/child_process.h"
#include "framework/core/tests/cut_short_disk.h"
#include "framework/core/tests/folder_links.h"
#include "framework/core/tests/log_test_support.h"
#include "framework/core/tests/planted_on_current_drive.h"
#include "framework/core/tests/temp_test_file.h"
#include "framework/core/text/string_conversion.h"
#include "framework/product/folders/native_program_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>
#include <windows.h>
#include <winioctl.h>

namespace {

using zel::app::package_result::success;
using namespace std::chrono_literals;

std::string read_file(const std::wstring& path) {
    std::ifstream file(std::filesystem::path(path), std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

bool write_file(const std::wstring& path, const std::string& content) {
    std::ofstream file(std::filesystem::path(path), std::ios::binary);
    file << content;
    return file.good();
}

bool exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::set<std::string> entry_names(const std::wstring& zip_path) {
    std::set<std::string> names;
    const auto zip = zel::zip::test_support::read_test_zip(read_file(zip_path));
    if (zip) {
        for (const auto& entry : zip->entries) {
            names.insert(entry.central.name);
        }
    }
    return names;
}

class PackageGeneration : public testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        folder_ = std::wstring(temp) + L"caseloom-generation-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                  std::to_wstring(++count_);
        ASSERT_TRUE(zel::files::create_directories(folder_));
    }

    void TearDown() override {
        zel::app::finish_package();
        DeleteFileW((folder_ + L"\\support.log").c_str());
        zel::files::remove_directory(folder_);
    }

    // init_support and generate_package, as the package thread calls them.
    uint32_t make(const std::wstring& name, uint32_t options) {
        EXPECT_EQ(zel::app::init_support(folder_.c_str()), success);
        path_ = folder_ + L"\\" + name;
        zel::app::package_state().package_path = path_;
        const uint32_t result = zel::app::generate_package(options);
        zel::app::finish_package();
        return result;
    }

    std::wstring folder_;
    std::wstring path_;
    static inline int count_ = 0;
};

TEST_F(PackageGeneration, InfoAndResourcesThenASecondPackageWithTheSameNames) {
    const uint32_t options = zel::app::package_option::system_info | zel::app::package_option::system_log |
                             zel::app::package_option::ui_resources;
    const std::set<std::string> expected = {"xmltree.xml", "Resources/UiResources.txt", "Support.log"};
    ASSERT_EQ(make(L"first.zip", options), success);
    EXPECT_EQ(entry_names(path_), expected);
    EXPECT_FALSE(exists(folder_ + L"\\CaseloomTmp"));
    // The names of the first package do not keep the second from holding the same files.
    ASSERT_EQ(make(L"second.zip", options), success);
    EXPECT_EQ(entry_names(path_), expected);
    DeleteFileW((folder_ + L"\\first.zip").c_str());
    DeleteFileW(path_.c_str());

    const std::string log = read_file(folder_ + L"\\support.log");
    for (const char* line : {"InitSupport", "Start generating support package: \"", "End generating support package",
                             "Cleaning"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line;
    }
}

TEST_F(PackageGeneration, UiResourcesAlone) {
    ASSERT_EQ(make(L"resources.zip", zel::app::package_option::ui_resources), success);
    EXPECT_EQ(entry_names(path_), (std::set<std::string>{"Resources/UiResources.txt", "Support.log"}));
    DeleteFileW(path_.c_str());
}

// A product whose "ProgramFolder" is empty has no folders to read: its UI list is skipped, and
// so are "updatefile.json" and "resources.ini", which must not be taken from the current drive's
// "\\x86" folder.
TEST_F(PackageGeneration, AnEmptyProgramFolderReadsNothingOnTheCurrentDrive) {
    const zel::test_support::planted_on_current_drive planted(
        folder_, {L"\\x86\\resources\\updatefile.json", L"\\x86\\gui_resources\\resources.ini"});
    ASSERT_TRUE(planted.ready(2));
    ASSERT_EQ(zel::app::init_support(folder_.c_str()), success);
    // The product's folders as an empty "ProgramFolder" leaves them.
    zel::app::PackageState& state = zel::app::package_state();
    state.program_folder = L"";
    state.native_program_folder = zel::rigwell::native_program_folder(L"", zel::environment::is_x64_system());
    path_ = folder_ + L"\\empty-program-folder.zip";
    state.package_path = path_;
    EXPECT_EQ(zel::app::generate_package(zel::app::package_option::ui_resources), success);
    zel::app::finish_package();
    EXPECT_EQ(entry_names(path_), (std::set<std::string>{"Resources/UiResources.txt", "Support.log"}));
    DeleteFileW(path_.c_str());
}

TEST_F(PackageGeneration, StateOncePerPackage) {
    EXPECT_EQ(zel::app::generate_package(zel::app::package_option::ui_resources),
              zel::app::package_result::not_initialised);
    ASSERT_EQ(zel::app::init_support(folder_.c_str()), success);
    EXPECT_EQ(zel::app::init_support(folder_.c_str()), zel::app::package_result::already_initialised);
    zel::app::finish_package();
    EXPECT_EQ(zel::app::init_support(folder_.c_str()), success);
}

TEST_F(PackageGeneration, FailuresBeforeTheZipLeaveNothing) {
    // The temporary folder's parent does not exist.
    EXPECT_EQ(make(L"missing\\deeper\\p.zip", zel::app::package_option::ui_resources),
              zel::app::package_result::path_not_found);
    // The zip cannot be created: its name is taken by a folder.
    ASSERT_TRUE(zel::files::create_directories(folder_ + L"\\taken.zip"));
    EXPECT_EQ(make(L"taken.zip", zel::app::package_option::ui_resources), zel::app::package_result::zip_not_created);
    EXPECT_FALSE(exists(folder_ + L"\\CaseloomTmp"));
    zel::files::remove_directory(folder_ + L"\\taken.zip");
}

// Staging that runs left behind (killed, a full disk) goes when the next package starts; the
// staging of a run that is still going stays.
TEST_F(PackageGeneration, LeftoversOfEndedRunsGoAndARunningOnesStay) {
    const std::wstring root = folder_ + L"\\CaseloomTmp";
    ASSERT_TRUE(zel::files::create_directories(root + L"\\run-1-0"));
    // An ended run, with its unfinished zip, which is broken.
    ASSERT_TRUE(write_file(root + L"\\run-1-0.lock", ""));
    ASSERT_TRUE(write_file(root + L"\\run-1-0.partial", "PK\x03\x04 cut off"));
    ASSERT_TRUE(write_file(root + L"\\run-1-0\\copy.bin", "copy"));
    // Copies of an earlier version of the tool, straight in the folder.
    ASSERT_TRUE(zel::files::create_directories(root + L"\\0123456789ABCDEF\\deeper"));
    ASSERT_TRUE(write_file(root + L"\\0123456789ABCDEF\\deeper\\hosts", "copy"));
    ASSERT_TRUE(write_file(root + L"\\xmltree.xml", "<tree/>"));
    std::optional<zel::app::run_staging> running(std::in_place, root);
    ASSERT_TRUE(running->ready());
    ASSERT_TRUE(write_file(running->folder() + L"\\copy.bin", "in use"));

    ASSERT_EQ(make(L"next.zip", zel::app::package_option::ui_resources), success);
    DeleteFileW(path_.c_str());
    std::set<std::wstring> left;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(root))) {
        left.insert(entry.path().filename().wstring());
    }
    const std::wstring running_name = running->folder().substr(root.size() + 1);
    EXPECT_EQ(left, (std::set<std::wstring>{running_name, running_name + L".lock"}));
    EXPECT_EQ(read_file(running->folder() + L"\\copy.bin"), "in use");
    running.reset();
    EXPECT_FALSE(exists(root));
}

// The child side: a package ended at once (as a crash or Task Manager ends a run) right after
// its whole zip took the package's name, while its run's staging is still there.
TEST(PackageGenerationChild, IsKilledRightAfterItsPackageTookItsName) {
    const std::optional<std::wstring> report = zel::test_support::child_report_path();
    if (!report) {
        GTEST_SKIP() << "runs only as a child";
    }
    const std::wstring folder = report->substr(0, report->rfind(L'\\'));
    ASSERT_EQ(zel::app::init_support(folder.c_str()), success);
    zel::app::package_state().package_path = folder + L"\\killed.zip";
    zel::app::package_state().step_reached = [](const char* step) {
        if (std::string_view(step) == "named") {
            TerminateProcess(GetCurrentProcess(), 9);
        }
    };
    zel::app::generate_package(zel::app::package_option::ui_resources);
}

// A run ended right after its package took its name leaves its marker and staging behind: the
// next run removes those and keeps the package, which is whole.
TEST_F(PackageGeneration, APackageOfARunEndedRightAfterItTookItsNameIsKept) {
    const auto child = zel::test_support::run_child_test(
        L"PackageGenerationChild.IsKilledRightAfterItsPackageTookItsName", folder_ + L"\\child.report");
    EXPECT_EQ(child.exit_code, 9u) << child.output;
    const std::wstring killed = folder_ + L"\\killed.zip";
    const std::set<std::string> whole{"Resources/UiResources.txt", "Support.log"};
    ASSERT_EQ(entry_names(killed), whole);
    const std::wstring root = folder_ + L"\\CaseloomTmp";
    bool marker_left = false;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(root))) {
        marker_left = marker_left || entry.path().extension() == L".lock";
    }
    EXPECT_TRUE(marker_left) << "the run was ended after its staging was gone";

    ASSERT_EQ(make(L"next.zip", zel::app::package_option::ui_resources), success);
    EXPECT_EQ(entry_names(killed), whole);
    EXPECT_FALSE(exists(root));
    EXPECT_EQ(read_file(folder_ + L"\\support.log").find("killed.zip\" of an earlier run"), std::string::npos);
    DeleteFileW(killed.c_str());
    DeleteFileW(path_.c_str());
}

// The script's "logs" command for one test: a command that never ends by itself, and whose time
// limit lies beyond every wait of the test, so that only a Cancel ends it while the test looks.
class never_ending_logs {
public:
    explicit never_ending_logs(const std::wstring& folder) : hang(folder) {
        SetEnvironmentVariableW(L"CASELOOM_GENERATION_TEST_COMMAND", hang.command().c_str());
    }
    ~never_ending_logs() { SetEnvironmentVariableW(L"CASELOOM_GENERATION_TEST_COMMAND", nullptr); }

    collection_test::hanging_command hang;
};

// A package made on another thread. When a check failed before the Cancel, leaving the test
// cancels the package rather than wait for a command that never ends.
class package_in_background {
public:
    template <class Make>
    explicit package_in_background(Make make) : result_(std::async(std::launch::async, make)) {}
    ~package_in_background() {
        if (result_.valid() && result_.wait_for(0s) != std::future_status::ready) {
            zel::app::cancel_package();
        }
        if (result_.valid()) {
            result_.wait();
        }
        zel::zip::package_progress().cancelled.store(0);
    }

    // The result when the package ends within the hang bound of native (testing/hang_bound.h);
    // none otherwise.
    std::optional<uint32_t> result_within(std::chrono::seconds native) {
        if (result_.wait_for(zel::test_support::hang_bound(native)) != std::future_status::ready) {
            return std::nullopt;
        }
        return result_.get();
    }

private:
    std::future<uint32_t> result_;
};

TEST_F(PackageGeneration, CancelledIsReportedOnceSomethingWasAdded) {
    never_ending_logs logs(folder_);
    ASSERT_EQ(zel::app::init_support(folder_.c_str()), success);
    path_ = folder_ + L"\\cancelled.zip";
    zel::app::package_state().package_path = path_;
    package_in_background generation([] {
        return zel::app::generate_package(zel::app::package_option::system_info | zel::app::package_option::system_log |
                                          zel::app::package_option::ui_resources);
    });
    // "info" has added the report tree before "logs" starts the command.
    ASSERT_TRUE(logs.hang.wait_started(20000));
    zel::app::cancel_package();
    // The command ends only by the Cancel: the package ends while the command's own limit is far off.
    EXPECT_EQ(generation.result_within(4s), zel::app::package_result::cancelled);
    EXPECT_TRUE(logs.hang.ended(5000)) << "the command or the program it started still runs";
    // Only the report tree: nothing is added after the Cancel.
    EXPECT_EQ(zel::zip::package_progress().added_files.load(), 1u);
    EXPECT_FALSE(exists(folder_ + L"\\CaseloomTmp"));
    DeleteFileW(path_.c_str());
}

// A sparse file: a few marked bytes at both ends of a long run of zeros that takes no disk.
std::string write_sparse_dump(const std::wstring& path, uint64_t size) {
    const std::string head = "PAGEDU64 full memory dump";
    const std::string tail = "end of the dump";
    const zel::win::unique_handle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    EXPECT_TRUE(file);
    DWORD returned = 0;
    DeviceIoControl(file.get(), FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr); // where the system can
    DWORD written = 0;
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(size - tail.size());
    EXPECT_TRUE(WriteFile(file.get(), head.data(), static_cast<DWORD>(head.size()), &written, nullptr));
    EXPECT_TRUE(SetFilePointerEx(file.get(), at, nullptr, FILE_BEGIN));
    EXPECT_TRUE(WriteFile(file.get(), tail.data(), static_cast<DWORD>(tail.size()), &written, nullptr));
    return head + std::string(size - head.size() - tail.size(), '\0') + tail;
}

// Option bit 3: the file the system's "DumpFile" names (its variables expanded) is packed as
// "FullMemoryDump.dmp", and the archive is written with zip64 records, as a dump may pass 4 GiB.
TEST_F(PackageGeneration, FullDumpPacksTheSystemDumpFileIntoAZip64Archive) {
    const std::string dump = write_sparse_dump(folder_ + L"\\MEMORY.DMP", 24 * 1024 * 1024);
    SetEnvironmentVariableW(L"CASELOOM_DUMP_FOLDER", folder_.c_str());
    const generation_test::dump_file_value value(L"%CASELOOM_DUMP_FOLDER%\\MEMORY.DMP");
    ASSERT_TRUE(value.set());

    ASSERT_EQ(make(L"dump.zip", zel::app::package_option::full_dump), success);
    const auto zip = zel::zip::test_support::read_test_zip(read_file(path_));
    DeleteFileW(path_.c_str());
    DeleteFileW((folder_ + L"\\MEMORY.DMP").c_str());
    ASSERT_TRUE(zip);
    EXPECT_TRUE(zip->zip64_end);
    ASSERT_EQ(zip->entries.size(), 2u);
    const auto& entry = zip->entries[0];
    EXPECT_EQ(entry.central.name, "FullMemoryDump.dmp");
    EXPECT_EQ(entry.local.version_needed, 45) << "the zip64 local header";
    EXPECT_EQ(entry.uncompressed_size, dump.size());
    EXPECT_TRUE(zel::zip::test_support::inflate_raw(entry.data) == dump) << "the dump's bytes";
    EXPECT_EQ(zip->entries[1].central.name, "Support.log");
}

TEST_F(PackageGeneration, CancelBeforeAnythingWasAddedLeavesNothing) {
    ASSERT_EQ(zel::app::init_support(folder_.c_str()), success);
    path_ = folder_ + L"\\cancelled.zip";
    zel::app::package_state().package_path = path_;
    zel::app::cancel_package();
    EXPECT_EQ(zel::app::generate_package(zel::app::package_option::system_info | zel::app::package_option::ui_resources),
              zel::app::package_result::nothing_added);
    EXPECT_EQ(zel::zip::package_progress().added_files.load(), 0u);
    EXPECT_FALSE(exists(path_));
    zel::zip::package_progress().cancelled.store(0);
}

TEST_F(PackageGeneration, CancelEndsThePackageThreadWithItsCommandsAndNoZip) {
    never_ending_logs logs(folder_);
    // Nothing leaves the machine: nothing is sent, and the analytics events go to a closed port.
    SetEnvironmentVariableW(L"CASELOOM_ANALYTICS_URL", L"http://127.0.0.1:9/collect");
    zel::zip::package_progress().cancelled.store(0);
    zel::app::package_state().package_path.clear();
    package_in_background worker([] { return zel::app::package_worker_thread(nullptr, {L"user@example.com", L""}); });
    ASSERT_TRUE(logs.hang.wait_started(20000));
    zel::app::cancel_package();
    // The command ends only by the Cancel: the thread ends while the command's own limit is far off.
    EXPECT_EQ(worker.result_within(4s), zel::app::package_result::cancelled);
    EXPECT_TRUE(logs.hang.ended(5000)) << "the command or the program it started still runs";
    const std::wstring package = zel::app::package_state().package_path;
    ASSERT_FALSE(package.empty());
    EXPECT_FALSE(exists(package)) << "the partial package is left";
    EXPECT_FALSE(zel::app::package_state().initialised.load());
}

// An exception that stops the making of a package, before its zip exists, while it is open or
// after it was closed, whatever its type: the package could not be made (575; 8 for want of
// memory), its zip is deleted, it is neither recorded nor sent, support.log says what stopped it,
// and the next package finds the state free. One that stops a submission attempt is that
// attempt's failure: the package was made, is kept and recorded, and the result is a failed
// submission's (1359).
TEST_F(PackageGeneration, AnExceptionNamesWhatItStopped) {
    // Nothing leaves the machine: the analytics events go to a closed port, and the submission
    // never gets past its seam.
    SetEnvironmentVariableW(L"CASELOOM_ANALYTICS_URL", L"http://127.0.0.1:9/collect");
    const std::function<void()> out_of_memory = [] { throw std::bad_alloc(); };
    const std::function<void()> runtime_error = [] { throw std::runtime_error("a step failed"); };
    const std::function<void()> framework_error = [] { throw zel::exceptions::error(ERROR_ACCESS_DENIED, "refused"); };
    const std::function<void()> no_standard_type = [] { throw 42; };
    const struct {
        const char* step;
        const std::function<void()>& fail;
        uint32_t result;
        const char* logged;
    } rows[] = {
        {"staging", out_of_memory, ERROR_NOT_ENOUGH_MEMORY, "The package could not be made: std::bad_alloc"},
        {"zip open", runtime_error, zel::app::package_result::zip_not_created,
         "The package could not be made: a step failed"},
        {"zip open", no_standard_type, zel::app::package_result::zip_not_created,
         "The package could not be made: an exception of no standard type"},
        {"zip closed", framework_error, zel::app::package_result::zip_not_created,
         "The package could not be made: refused"},
        {"zip closed", out_of_memory, ERROR_NOT_ENOUGH_MEMORY, "The package could not be made: std::bad_alloc"},
        {"submission", no_standard_type, ERROR_INTERNAL_ERROR, "Pelterra client: an exception of no standard type"},
        {"submission", out_of_memory, ERROR_INTERNAL_ERROR, "Pelterra client: std::bad_alloc"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.step) + ": " + row.logged);
        const bool made = std::string_view(row.step) == "submission";
        CmdLineArgs::instance()->upload = made;
        const std::wstring latest = zel::app::read_support_string(L"LatestPackage");
        zel::app::package_state().step_reached = [&row](const char* step) {
            if (std::string_view(step) == row.step) {
                row.fail();
            }
        };
        const std::wstring log_path = zel::app::prepare_package_folder() + L"\\support.log";
        const std::size_t log_start = read_file(log_path).size();
        zel::app::package_state().package_path.clear();
        uint32_t result = 0;
        EXPECT_NO_THROW(result = zel::app::package_worker_thread(nullptr, {L"user@example.com", L""}));
        zel::app::package_state().step_reached = nullptr;
        CmdLineArgs::instance()->upload = false;

        EXPECT_EQ(result, row.result);
        const std::wstring package = zel::app::package_state().package_path;
        ASSERT_FALSE(package.empty());
        EXPECT_EQ(exists(package), made);
        EXPECT_EQ(zel::app::package_state().made.load(), made);
        EXPECT_FALSE(zel::app::package_state().sent.load());
        EXPECT_EQ(zel::app::read_support_string(L"LatestPackage"), made ? package : latest);
        if (made) {
            // The form of the next run says so.
            EXPECT_FALSE(zel::app::read_latest_package().sent);
        }
        EXPECT_FALSE(zel::app::package_state().initialised.load());
        const std::string log = read_file(log_path).substr(log_start);
        EXPECT_NE(log.find(row.logged), std::string::npos) << log;
        DeleteFileW(package.c_str());
    }
    // The state is free: the next package is made.
    EXPECT_EQ(make(L"after.zip", zel::app::package_option::ui_resources), success);
    DeleteFileW(path_.c_str());
}

// The first file ("Resources\UiResources.txt") meets a full disk while "Support.log" and the
// zip's end still fit: a package without a file it should hold is deleted, with 112.
TEST_F(PackageGeneration, AnAdditionThatMeetsAFullDiskFailsThePackage) {
    {
        const zel::zip::test_support::refusing_disk_installed disk;
        EXPECT_EQ(make(L"full.zip", zel::app::package_option::ui_resources), zel::app::package_result::disk_full);
    }
    EXPECT_FALSE(exists(path_)) << "the incomplete package was kept";
    EXPECT_FALSE(exists(folder_ + L"\\CaseloomTmp"));
    EXPECT_NE(read_file(folder_ + L"\\support.log").find("ZIP error: Error writing to file ("), std::string::npos);
    // The next package on a disk with room is whole again.
    ASSERT_EQ(make(L"whole.zip", zel::app::package_option::ui_resources), success);
    EXPECT_EQ(entry_names(path_), (std::set<std::string>{"Resources/UiResources.txt", "Support.log"}));
    DeleteFileW(path_.c_str());
}

// The files whose addition to the package began, by their names.
class additions_seen {
public:
    additions_seen() { zel::app::set_addition_observer_for_test(&on_addition); }
    ~additions_seen() { zel::app::set_addition_observer_for_test(nullptr); }
    additions_seen(const additions_seen&) = delete;
    additions_seen& operator=(const additions_seen&) = delete;

    std::vector<std::wstring> names() const {
        const std::lock_guard guard(lock());
        return seen();
    }
    void clear() {
        const std::lock_guard guard(lock());
        seen().clear();
    }

private:
    static std::mutex& lock() {
        static std::mutex mutex;
        return mutex;
    }
    static std::vector<std::wstring>& seen() {
        static std::vector<std::wstring> names;
        return names;
    }
    static void on_addition(const wchar_t* source_path) {
        const std::lock_guard guard(lock());
        seen().push_back(std::filesystem::path(source_path).filename().wstring());
    }
};

// The zip's first write fails, at the first addition: the report tree's entry, made on the
// package thread, or a collected log's, made by a task of the collection. An I/O error, as a
// failing disk or a network drive that went away gives it, ends the package with the zip's own
// failure (0x400), named first in support.log by its code before anything that follows from it,
// and nothing more is collected after it: no other file's addition begins (the collected log,
// the UI resource list, Support.log). A full disk there ends it with 112, stopped as early.
TEST_F(PackageGeneration, AZipThatFailsAWriteStopsThePackageWithItsOwnCause) {
    using namespace zel::app::package_option;
    const std::wstring collected = folder_ + L"\\collected.log";
    ASSERT_TRUE(write_file(collected, "collected"));
    SetEnvironmentVariableW(L"CASELOOM_GENERATION_TEST_COLLECTED", collected.c_str());
    const char* const zip_failed = "(the package's zip could not be written, and it is deleted)";
    const struct {
        DWORD error;
        uint32_t options;
        const wchar_t* first; // the addition that meets the failure
        uint32_t result;
        const char* closing;  // the context of the line that ends the package
    } rows[] = {
        {ERROR_IO_DEVICE, system_info | minidumps | ui_resources, L"xmltree.xml", zel::zip::result::write_failed,
         zip_failed},
        {ERROR_GEN_FAILURE, system_info | minidumps | ui_resources, L"xmltree.xml", zel::zip::result::write_failed,
         zip_failed},
        {ERROR_IO_DEVICE, minidumps | ui_resources, L"collected.log", zel::zip::result::write_failed, zip_failed},
        {ERROR_DISK_FULL, system_info | minidumps | ui_resources, L"xmltree.xml", zel::app::package_result::disk_full,
         "(the package lacks files and is deleted)"},
    };
    additions_seen additions;
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.error << ", first " << zel::to_narrow(row.first));
        additions.clear();
        const std::size_t log_start = read_file(folder_ + L"\\support.log").size();
        uint32_t result = success;
        {
            const zel::zip::test_support::refusing_disk_installed disk(row.error);
            result = make(L"failing.zip", row.options);
        }
        EXPECT_EQ(result, row.result);
        EXPECT_FALSE(exists(path_));
        EXPECT_EQ(additions.names(), std::vector<std::wstring>{row.first});
        const std::string log = read_file(folder_ + L"\\support.log").substr(log_start);
        const std::string cause =
            "Win32 error: " + zel::support_fwk::win32_error_text(row.error) + " (writing the package's zip: ";
        const std::size_t named = log.find(cause);
        EXPECT_NE(named, std::string::npos) << log;
        EXPECT_LT(named, log.find("ZIP error")) << log;
        EXPECT_LT(named, log.find("lacks its own file")) << log;
        EXPECT_NE(log.find("Win32 error: " + zel::support_fwk::win32_error_text(row.error) + " " + row.closing),
                  std::string::npos)
            << log;
        EXPECT_EQ(log.find(zel::support_fwk::win32_error_text(zel::app::package_result::own_file_missing)),
                  std::string::npos)
            << log;
    }
    SetEnvironmentVariableW(L"CASELOOM_GENERATION_TEST_COLLECTED", nullptr);
    DeleteFileW(collected.c_str());
}

// A zip that cannot be created (another program holds its name, the staging folder went away)
// leaves no package, and support.log says why with the system's reason: the run's result, 575,
// says only that no package was made.
TEST_F(PackageGeneration, AZipThatCannotBeCreatedIsNamedWithItsCause) {
    zel::zip::set_archive_file_maker([](const std::wstring&) -> std::unique_ptr<zel::zip::archive_file> {
        SetLastError(ERROR_SHARING_VIOLATION);
        return nullptr;
    });
    const std::size_t log_start = read_file(folder_ + L"\\support.log").size();
    const uint32_t result = make(L"uncreated.zip", zel::app::package_option::minidumps);
    zel::zip::set_archive_file_maker(nullptr);
    EXPECT_EQ(result, zel::app::package_result::zip_not_created);
    EXPECT_FALSE(exists(path_));
    const std::string log = read_file(folder_ + L"\\support.log").substr(log_start);
    EXPECT_NE(log.find("Win32 error: " + zel::support_fwk::win32_error_text(ERROR_SHARING_VIOLATION) +
                       " (the package's zip \""),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("\" could not be created)"), std::string::npos) << log;
}

// Another run of the tool writes "support.log" while this package packs it: the log is the
// package's own record and goes in all the same, up to a whole line, and the other run's line
// written meanwhile is kept in the log.
TEST_F(PackageGeneration, SupportLogIsPackedWhileAnotherRunWritesIt) {
    ASSERT_EQ(zel::app::init_support(folder_.c_str()), success);
    path_ = folder_ + L"\\shared-log.zip";
    zel::app::package_state().package_path = path_;
    const std::wstring log = folder_ + L"\\support.log";
    // Opened as every writer of the log opens it.
    const zel::win::unique_handle writer(CreateFileW(log.c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                                                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                                     FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(writer) << GetLastError();
    const uint32_t result = zel::app::generate_package(zel::app::package_option::ui_resources);
    const std::string other_line = "\tanother run's line\r\n";
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(writer.get(), other_line.data(), static_cast<DWORD>(other_line.size()), &written, nullptr));
    zel::app::finish_package();
    ASSERT_EQ(result, success);
    EXPECT_EQ(entry_names(path_), (std::set<std::string>{"Resources/UiResources.txt", "Support.log"}));
    const auto zip = zel::zip::test_support::read_test_zip(read_file(path_));
    ASSERT_TRUE(zip);
    for (const auto& entry : zip->entries) {
        if (entry.central.name == "Support.log") {
            const std::string packed = zel::zip::test_support::inflate_raw(entry.data).value_or("");
            EXPECT_NE(packed.find("End generating support package\r\n"), std::string::npos) << packed;
            EXPECT_TRUE(packed.ends_with("\r\n")) << packed;
        }
    }
    EXPECT_NE(read_file(log).find(other_line), std::string::npos);
    DeleteFileW(path_.c_str());
}

// The disk fills during the save of the package's own file, the report tree or the UI resource
// list: the write comes back short, the package lacks the file and fails as on a full disk, and
// support.log says which file it was.
TEST_F(PackageGeneration, AnOwnFileCutShortFailsThePackage) {
    const zel::test_support::temp_folder product;
    const std::wstring program = product.path();
    ASSERT_TRUE(zel::files::create_directories(program + L"\\resources"));
    ASSERT_TRUE(write_file(program + L"\\resources\\skin.css", "body {}"));
    const struct {
        uint32_t options;
        const char* logged;
    } rows[] = {
        {zel::app::package_option::system_info, "xmltree.xml was not saved"},
        {zel::app::package_option::ui_resources, "UiResources.txt was not written"},
    };
    for (const auto& row : rows) {
        ASSERT_EQ(zel::app::init_support(folder_.c_str()), success);
        path_ = folder_ + L"\\cut.zip";
        zel::app::package_state().package_path = path_;
        zel::app::package_state().program_folder = program;
        uint32_t result = success;
        {
            const zel::test_support::cut_short_disk disk(90);
            result = zel::app::generate_package(row.options);
        }
        zel::app::finish_package();
        EXPECT_EQ(result, zel::app::package_result::disk_full) << row.logged;
        EXPECT_FALSE(exists(path_)) << row.logged;
        EXPECT_NE(read_file(folder_ + L"\\support.log").find(row.logged), std::string::npos) << row.logged;
    }
}

// Another program that acts on one file by its name the moment the package takes it up: it
// removes the file (a cleaner of temporary files) or holds it without sharing (a scanner).
class interfering_program {
public:
    enum class action { removes, holds };

    interfering_program(std::wstring file_name, action what) {
        name() = L"\\" + std::move(file_name);
        chosen() = what;
        zel::app::set_addition_observer_for_test(&on_addition);
    }
    ~interfering_program() {
        zel::app::set_addition_observer_for_test(nullptr);
        held().reset();
    }
    interfering_program(const interfering_program&) = delete;
    interfering_program& operator=(const interfering_program&) = delete;

private:
    static std::wstring& name() {
        static std::wstring file_name;
        return file_name;
    }
    static action& chosen() {
        static action what = action::removes;
        return what;
    }
    static zel::win::unique_handle& held() {
        static zel::win::unique_handle handle;
        return handle;
    }

    static void on_addition(const wchar_t* source_path) {
        const std::wstring path = source_path;
        if (!path.ends_with(name())) {
            return;
        }
        if (chosen() == action::removes) {
            DeleteFileW(path.c_str());
        } else {
            held().reset(CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        }
    }
};

// A file the package's own work wrote (the report tree, the UI resource list) that another
// program takes away before it is added (2) or holds (32) leaves the package without it: the
// package fails with 1392 and is deleted, and support.log names the file. A collected file that
// meets the same stays a skip in a package that is made.
TEST_F(PackageGeneration, AnOwnFileTakenAwayFailsThePackageACollectedOneIsSkipped) {
    using zel::app::package_option::minidumps;
    using zel::app::package_option::system_info;
    using zel::app::package_option::ui_resources;
    using action = interfering_program::action;
    const std::wstring collected = folder_ + L"\\collected.log";
    SetEnvironmentVariableW(L"CASELOOM_GENERATION_TEST_COLLECTED", collected.c_str());
    const struct {
        uint32_t options;
        const wchar_t* file;
        action what;
        uint32_t result;
        std::string logged;
    } rows[] = {
        {system_info, L"xmltree.xml", action::removes, zel::app::package_result::own_file_missing,
         "The package lacks its own file 'xmltree.xml' (error 2)"},
        {system_info, L"xmltree.xml", action::holds, zel::app::package_result::own_file_missing,
         "The package lacks its own file 'xmltree.xml' (error 32)"},
        {ui_resources, L"UiResources.txt", action::removes, zel::app::package_result::own_file_missing,
         "The package lacks its own file 'Resources\\UiResources.txt' (error 2)"},
        {ui_resources, L"UiResources.txt", action::holds, zel::app::package_result::own_file_missing,
         "The package lacks its own file 'Resources\\UiResources.txt' (error 32)"},
        {minidumps, L"collected.log", action::removes, success, "collected.log': error 2\r\n"},
        {minidumps, L"collected.log", action::holds, success, "collected.log': error 32\r\n"},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        const auto& row = rows[i];
        ASSERT_TRUE(write_file(collected, "collected"));
        ASSERT_EQ(zel::app::init_support(folder_.c_str()), success);
        path_ = folder_ + L"\\taken-away.zip";
        zel::app::package_state().package_path = path_;
        uint32_t result = success;
        {
            const interfering_program program(row.file, row.what);
            result = zel::app::generate_package(row.options);
        }
        zel::app::finish_package();
        EXPECT_EQ(result, row.result) << "row " << i;
        if (row.result == success) {
            EXPECT_EQ(entry_names(path_), std::set<std::string>{"Support.log"}) << "row " << i;
        } else {
            EXPECT_FALSE(exists(path_)) << "row " << i;
        }
        EXPECT_NE(read_file(folder_ + L"\\support.log").find(row.logged), std::string::npos) << "row " << i;
        DeleteFileW(path_.c_str());
        // What the held file kept from the run's clean-up.
        zel::files::remove_directory_tree(folder_ + L"\\CaseloomTmp");
    }
    SetEnvironmentVariableW(L"CASELOOM_GENERATION_TEST_COLLECTED", nullptr);
    DeleteFileW(collected.c_str());
}

// While another program holds "support.log" without sharing it, this run's lines cannot reach
// it either (standard error says so): the package is made without it, as without a linked one,
// rather than fail for a reason the window cannot show. The held log is left as it was.
TEST_F(PackageGeneration, APackageIsMadeWithoutALogHeldByAnotherProgram) {
    const std::wstring log = folder_ + L"\\support.log";
    ASSERT_TRUE(write_file(log, "an earlier run's line\r\n"));
    ASSERT_EQ(zel::app::init_support(folder_.c_str()), success);
    path_ = folder_ + L"\\without-log.zip";
    zel::app::package_state().package_path = path_;
    uint32_t result = success;
    const collection_test::standard_error_capture error;
    {
        const zel::win::unique_handle holder(
            CreateFileW(log.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(holder) << GetLastError();
        result = zel::app::generate_package(zel::app::package_option::ui_resources);
    }
    zel::app::finish_package();
    EXPECT_EQ(result, success);
    const std::set<std::string> names = entry_names(path_);
    EXPECT_EQ(names.count("Support.log"), 0u);
    EXPECT_EQ(names.count("Resources/UiResources.txt"), 1u);
    EXPECT_EQ(read_file(log).rfind("an earlier run's line\r\n", 0), 0u);
    EXPECT_NE(error.text().find("cannot be written (error 32)"), std::string::npos) << error.text();
    DeleteFileW(path_.c_str());
}

// A log above its limit is deleted before the package's first line, and the new log begins by
// saying so; one at the limit stays, without that line.
TEST_F(PackageGeneration, OversizedSupportLogIsDeletedFirstAndTheNewLogSaysSo) {
    const std::wstring log = folder_ + L"\\support.log";
    const std::string said = "The previous support.log was deleted: it had 4194304 bytes, more than the 4194303";
    for (const auto& [size, kept] : {std::pair<uint32_t, bool>{0x3FFFFF, true}, {0x400000, false}}) {
        {
            std::ofstream file(std::filesystem::path(log), std::ios::binary | std::ios::trunc);
            file << std::string(size, 'x');
        }
        ASSERT_EQ(make(L"log.zip", zel::app::package_option::ui_resources), success);
        const std::string now = read_file(log);
        EXPECT_EQ(now.rfind(std::string(1000, 'x'), 0) == 0, kept) << size;
        const std::vector<std::string> lines = zel::test_support::log_lines(now.substr(kept ? size : 0));
        ASSERT_FALSE(lines.empty()) << size;
        EXPECT_EQ(lines.front().find(said) != std::string::npos, !kept) << lines.front();
        DeleteFileW(path_.c_str());
    }
}

// support.log a link, symbolic or hard, to someone else's file, a large one too: the package is
// made without the tool's log, and that file is neither written, deleted by the oversized-log
// rule nor packed.
TEST_F(PackageGeneration, ASupportLogLinkIsNeverWrittenDeletedOrPacked) {
    if (!zel::test_support::under_wine()) {
        GTEST_SKIP() << "its links are Unix links, which need Wine";
    }
    using zel::test_support::unix_link;
    const zel::test_support::temp_folder outside;
    const struct {
        const char* name;
        unix_link::kind kind;
        std::size_t size;
    } rows[] = {
        {"a symbolic link", unix_link::kind::symbolic, 100},
        {"a symbolic link to a file above the log's limit", unix_link::kind::symbolic, 0x500000},
        {"a hard link", unix_link::kind::hard, 100},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::wstring target = outside.file(L"diary.txt");
        const std::string content = "MARKER " + std::string(row.size, 'd');
        ASSERT_TRUE(write_file(target, content));
        {
            const unix_link link(folder_ + L"\\support.log", target, row.kind);
            ASSERT_TRUE(link.made()) << link.error();
            ASSERT_EQ(make(L"linked-log.zip", zel::app::package_option::ui_resources), success);
        }
        EXPECT_TRUE(read_file(target) == content) << "the file the link leads to is unchanged";
        EXPECT_EQ(entry_names(path_).count("Support.log"), 0u);
        DeleteFileW(path_.c_str());
        DeleteFileW(target.c_str());
    }
}

// The package folder a link to someone else's folder (with a large support.log and a staging
// folder of its own): where it cannot be removed as a link, no folder is given, nothing there is
// touched, and standard error says so once.
TEST_F(PackageGeneration, APackageFolderLinkIsNeverUsed) {
    if (!zel::test_support::under_wine()) {
        GTEST_SKIP() << "its links are Unix links, which need Wine";
    }
    const zel::test_support::linked_folder victim(folder_ + L"\\victim");
    const std::string large_log(0x500000, 'l');
    ASSERT_TRUE(write_file(victim.path() + L"\\support.log", large_log));
    ASSERT_TRUE(zel::files::create_directories(victim.path() + L"\\CaseloomTmp\\run-1-1"));
    ASSERT_TRUE(write_file(victim.path() + L"\\CaseloomTmp\\run-1-1\\theirs.txt", "theirs"));
    const zel::test_support::unix_link link(folder_ + L"\\VelmoraSupport", victim.path());
    ASSERT_TRUE(link.made()) << link.error();
    const collection_test::standard_error_capture error;

    EXPECT_EQ(zel::app::prepare_package_folder_in(folder_, 1), L"");
    EXPECT_EQ(zel::app::prepare_package_folder_in(folder_, 1), L"");
    EXPECT_TRUE(zel::files::is_directory_link(folder_ + L"\\VelmoraSupport"));
    EXPECT_EQ(victim.missing(), std::vector<std::wstring>{});
    EXPECT_TRUE(read_file(victim.path() + L"\\support.log") == large_log);
    EXPECT_EQ(read_file(victim.path() + L"\\CaseloomTmp\\run-1-1\\theirs.txt"), "theirs");
    const std::string told = error.text();
    EXPECT_NE(told.find("is a link"), std::string::npos) << told;
    EXPECT_EQ(told.find("is a link"), told.rfind("is a link")) << "told once: " << told;
    // A folder of its own is the package folder.
    EXPECT_EQ(zel::app::prepare_package_folder_in(folder_, 2), folder_ + L"\\OstrelSupport");
    zel::files::remove_directory(folder_ + L"\\OstrelSupport");
}

// A file where the package folder goes, beside another program's support.log, small or above the
// log's limit: the package folder cannot be used, and no other folder takes its place, so that
// support.log is neither written, deleted nor packed. Without the file the package folder is had
// and its package holds the tool's own log, while the other program's stays as it is.
TEST_F(PackageGeneration, AFileInThePackageFoldersPlaceLeavesAnotherProgramsLogAlone) {
    const std::wstring packages = folder_ + L"\\VelmoraSupport";
    const std::wstring theirs_path = folder_ + L"\\support.log";
    for (const std::size_t size : {std::size_t{2048}, std::size_t{4718592}}) {
        SCOPED_TRACE(size);
        const std::string theirs = "another program's log " + std::string(size, 'o');
        ASSERT_TRUE(write_file(theirs_path, theirs));
        ASSERT_TRUE(write_file(packages, "MARKER a file of the user"));
        {
            const collection_test::standard_error_capture error;
            const std::wstring refused = zel::app::prepare_package_folder_in(folder_, 1);
            EXPECT_EQ(refused, L"");
            zel::support_fwk::set_support_log_folder(refused);
            EXPECT_EQ(support_log("a line of the tool"), 0);
            EXPECT_EQ(zel::app::prepare_package_folder_in(folder_, 1), L"");
            const std::string told = error.text();
            EXPECT_NE(told.find("package folder"), std::string::npos) << told;
            EXPECT_NE(told.find("cannot be used: a file"), std::string::npos) << told;
            EXPECT_EQ(told.find("cannot be used"), told.rfind("cannot be used")) << "told once: " << told;
        }
        EXPECT_TRUE(read_file(theirs_path) == theirs) << "the other program's log is unchanged";
        EXPECT_EQ(read_file(packages), "MARKER a file of the user");
        EXPECT_FALSE(exists(folder_ + L"\\CaseloomTmp"));

        // The nearest sound case: the package folder is had, and the package holds the tool's log.
        ASSERT_TRUE(DeleteFileW(packages.c_str())) << GetLastError();
        ASSERT_EQ(zel::app::prepare_package_folder_in(folder_, 1), packages);
        EXPECT_EQ(zel::app::init_support(packages.c_str()), success);
        path_ = packages + L"\\own.zip";
        zel::app::package_state().package_path = path_;
        EXPECT_EQ(zel::app::generate_package(zel::app::package_option::ui_resources), success);
        zel::app::finish_package();
        EXPECT_EQ(entry_names(path_).count("Support.log"), 1u);
        EXPECT_NE(read_file(packages + L"\\support.log").find("InitSupport"), std::string::npos);
        EXPECT_TRUE(read_file(theirs_path) == theirs) << "the other program's log is unchanged";
        zel::support_fwk::set_support_log_folder(L"");
        DeleteFileW(path_.c_str());
        DeleteFileW((packages + L"\\support.log").c_str());
        EXPECT_TRUE(zel::files::remove_directory(packages));
    }
}

// The package on a small disk that has room for the entries but not for the central directory
// and end record written when the zip is closed (a tmpfs counts whole pages: one page is left for
// the package).
class PackageGenerationFullDisk : public PackageGeneration {
protected:
    static constexpr size_t page = 4096;

    // A "support.log" of random bytes, which do not compress: the package's size follows it.
    void write_log(size_t size) {
        std::ofstream file(std::filesystem::path(folder_ + L"\\support.log"), std::ios::binary | std::ios::trunc);
        std::mt19937 random(7);
        for (size_t i = 0; i < size; ++i) {
            file.put(static_cast<char>(random()));
        }
    }

    // Only "Support.log" goes into the package.
    uint32_t make_on(const std::wstring& package) {
        EXPECT_EQ(zel::app::init_support(folder_.c_str()), success);
        zel::app::package_state().package_path = package;
        const uint32_t result = zel::app::generate_package(0);
        zel::app::finish_package();
        return result;
    }
};

TEST_F(PackageGenerationFullDisk, AZipThatCannotBeClosedIsTheResultAndIsDeleted) {
    const std::wstring disk = zel::test_support::small_disk_folder();
    if (disk.empty()) {
        GTEST_SKIP() << "needs a small disk (scripts/small-disk)";
    }
    const std::wstring package = disk + L"\\package.zip";

    // Measured first with room to spare: where the central directory starts and how long the
    // rest is, for a log of a known size.
    const size_t measured_log = 3000;
    write_log(measured_log);
    ASSERT_EQ(make_on(package), success);
    const std::string whole = read_file(package);
    ASSERT_TRUE(DeleteFileW(package.c_str()));
    const size_t directory = whole.rfind("PK\x01\x02");
    ASSERT_NE(directory, std::string::npos);
    const size_t tail = whole.size() - directory;
    // Entries that end halfway through the tail's length before the page's end.
    const size_t wanted_directory = page - tail / 2;
    ASSERT_GT(measured_log + wanted_directory, directory);
    write_log(measured_log + wanted_directory - directory);

    const std::wstring filler = disk + L"\\filler";
    ASSERT_TRUE(zel::test_support::fill_disk(filler));
    {
        const zel::win::unique_handle file(CreateFileW(filler.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                                       FILE_ATTRIBUTE_NORMAL, nullptr));
        LARGE_INTEGER size{};
        ASSERT_TRUE(GetFileSizeEx(file.get(), &size));
        // One page for the package (the lock file that marks the run's staging folder is empty).
        size.QuadPart -= static_cast<LONGLONG>(page);
        ASSERT_TRUE(SetFilePointerEx(file.get(), size, nullptr, FILE_BEGIN));
        ASSERT_TRUE(SetEndOfFile(file.get()));
    }
    EXPECT_EQ(make_on(package), zel::zip::result::write_failed);
    EXPECT_FALSE(exists(package)) << "an unreadable zip was left";
    EXPECT_FALSE(exists(disk + L"\\CaseloomTmp"));
    DeleteFileW(filler.c_str());
}

} // namespace
