// Generating a package from a small script, one package after another in one process, and
// its Cancel, also on the package thread.
#include "app/generation/collection_run.h"
#include "app/generation/package_generation.h"
#include "app/generation/package_options.h"
#include "app/generation/package_state.h"
#include "app/generation/package_thread.h"
#include "app/zip/package_progress.h"
#include "app/zip/tests/zip_test_reader.h"

#include "support/collection/tests/hanging_command.h"

#include "framework/core/files/directories.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <windows.h>

namespace {

using zel::app::package_result::success;
using namespace std::chrono_literals;

std::string read_file(const std::wstring& path) {
    std::ifstream file(std::filesystem::path(path), std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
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

// The script's "logs" command for one test: a command that never ends by itself.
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

    // The result when the package ends within the time; none otherwise.
    std::optional<uint32_t> result_within(std::chrono::seconds bound) {
        if (result_.wait_for(bound) != std::future_status::ready) {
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
    // A bound, not a speed: the command's own limit is ten minutes.
    EXPECT_EQ(generation.result_within(4s), zel::app::package_result::cancelled);
    EXPECT_TRUE(logs.hang.ended(5000)) << "the command or the program it started still runs";
    // Only the report tree: nothing is added after the Cancel.
    EXPECT_EQ(zel::zip::package_progress().added_files.load(), 1u);
    EXPECT_FALSE(exists(folder_ + L"\\CaseloomTmp"));
    DeleteFileW(path_.c_str());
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
    EXPECT_EQ(worker.result_within(4s), zel::app::package_result::cancelled);
    EXPECT_TRUE(logs.hang.ended(5000)) << "the command or the program it started still runs";
    const std::wstring package = zel::app::package_state().package_path;
    ASSERT_FALSE(package.empty());
    EXPECT_FALSE(exists(package)) << "the partial package is left";
    EXPECT_FALSE(zel::app::package_state().initialised.load());
}

TEST_F(PackageGeneration, OversizedSupportLogIsDeletedFirst) {
    const std::wstring log = folder_ + L"\\support.log";
    for (const auto& [size, kept] : {std::pair<uint32_t, bool>{0x3FFFFF, true}, {0x400000, false}}) {
        {
            std::ofstream file(std::filesystem::path(log), std::ios::binary | std::ios::trunc);
            file << std::string(size, 'x');
        }
        ASSERT_EQ(make(L"log.zip", zel::app::package_option::ui_resources), success);
        EXPECT_EQ(read_file(log).rfind(std::string(1000, 'x'), 0) == 0, kept) << size;
        DeleteFileW(path_.c_str());
    }
}

} // namespace
