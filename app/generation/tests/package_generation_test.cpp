// Generating a package from a small script, one package after another in one process.
#include "app/generation/package_generation.h"
#include "app/generation/package_options.h"
#include "app/generation/package_state.h"
#include "app/generation/run_staging.h"
#include "app/zip/package_progress.h"
#include "app/zip/tests/zip_test_reader.h"

#include "framework/core/files/directories.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <windows.h>

namespace {

using zel::app::package_result::success;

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
    // An ended run: its marker names its unfinished package, which is broken.
    const std::wstring broken = folder_ + L"\\broken.zip";
    ASSERT_TRUE(write_file(broken, "PK\x03\x04 cut off"));
    ASSERT_TRUE(write_file(root + L"\\run-1-0.lock",
                           std::string(reinterpret_cast<const char*>(broken.data()), broken.size() * sizeof(wchar_t))));
    ASSERT_TRUE(write_file(root + L"\\run-1-0\\copy.bin", "copy"));
    // Copies of an earlier version of the tool, straight in the folder.
    ASSERT_TRUE(zel::files::create_directories(root + L"\\0123456789ABCDEF\\deeper"));
    ASSERT_TRUE(write_file(root + L"\\0123456789ABCDEF\\deeper\\hosts", "copy"));
    ASSERT_TRUE(write_file(root + L"\\xmltree.xml", "<tree/>"));
    std::optional<zel::app::run_staging> running(std::in_place, root, folder_ + L"\\running.zip");
    ASSERT_TRUE(running->ready());
    ASSERT_TRUE(write_file(running->folder() + L"\\copy.bin", "in use"));

    ASSERT_EQ(make(L"next.zip", zel::app::package_option::ui_resources), success);
    DeleteFileW(path_.c_str());
    EXPECT_FALSE(exists(broken));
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

TEST_F(PackageGeneration, CancelledIsReportedOnceSomethingWasAdded) {
    ASSERT_EQ(zel::app::init_support(folder_.c_str()), success);
    path_ = folder_ + L"\\cancelled.zip";
    zel::app::package_state().package_path = path_;
    zel::zip::package_progress().cancelled.store(1);
    EXPECT_EQ(zel::app::generate_package(zel::app::package_option::ui_resources), zel::app::package_result::cancelled);
    DeleteFileW(path_.c_str());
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
