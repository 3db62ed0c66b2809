// A run's staging folder: held while the run lives, gone with everything in it afterwards.
#include "app/generation/run_staging.h"

#include "framework/core/files/directories.h"
#include "framework/core/tests/child_process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>
#include <windows.h>

namespace {

bool exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::wstring test_root() {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    return std::wstring(temp) + L"caseloom-staging-" + std::to_wstring(GetCurrentProcessId());
}

TEST(RunStaging, HeldWhileTheRunLivesAndGoneWithEverythingAfterwards) {
    const std::wstring root = test_root();
    ASSERT_TRUE(zel::files::create_directories(root));
    std::wstring folder;
    {
        const zel::app::run_staging staging(root, L"C:\\packages\\p.zip");
        ASSERT_TRUE(staging.ready()) << staging.error();
        folder = staging.folder();
        ASSERT_TRUE(zel::files::create_directories(folder + L"\\0123\\deeper"));
        std::ofstream(std::filesystem::path(folder + L"\\0123\\deeper\\copy.bin")) << "copy";
        // Another instance cannot claim it, so it leaves it alone.
        zel::app::remove_unowned_staging(root);
        EXPECT_TRUE(exists(folder + L"\\0123\\deeper\\copy.bin"));
        const HANDLE claim = CreateFileW((folder + L".lock").c_str(), GENERIC_READ | DELETE, 0, nullptr, OPEN_EXISTING,
                                         0, nullptr);
        EXPECT_EQ(claim, INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        // A second run of the same moment gets a folder of its own.
        const zel::app::run_staging second(root, L"C:\\packages\\q.zip");
        ASSERT_TRUE(second.ready()) << second.error();
        EXPECT_NE(second.folder(), folder);
    }
    EXPECT_FALSE(exists(folder));
    EXPECT_FALSE(exists(folder + L".lock"));
    EXPECT_FALSE(exists(root));
}

// The child side: a run that stages a copy and its package, then is killed.
TEST(RunStaging, ChildIsKilledWhileStaging) {
    const std::optional<std::wstring> report = zel::test_support::child_report_path();
    if (!report) {
        GTEST_SKIP() << "runs only as a child";
    }
    const std::wstring root = report->substr(0, report->rfind(L'\\'));
    const zel::app::run_staging staging(root, root + L"\\unfinished.zip");
    std::ofstream(std::filesystem::path(root + L"\\unfinished.zip")) << "PK cut off";
    std::ofstream(std::filesystem::path(staging.folder() + L"\\copy.bin")) << "copy";
    TerminateProcess(GetCurrentProcess(), 9);
}

TEST(RunStaging, KilledRunsStagingAndPackageGoAtTheNextStart) {
    const std::wstring root = test_root() + L"-killed";
    ASSERT_TRUE(zel::files::create_directories(root));
    const auto child =
        zel::test_support::run_child_test(L"RunStaging.ChildIsKilledWhileStaging", root + L"\\child.report");
    EXPECT_EQ(child.exit_code, 9u) << child.output;
    ASSERT_TRUE(exists(root + L"\\unfinished.zip"));
    zel::app::remove_unowned_staging(root);
    EXPECT_FALSE(exists(root + L"\\unfinished.zip"));
    std::vector<std::wstring> left;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(root))) {
        left.push_back(entry.path().filename().wstring());
    }
    EXPECT_TRUE(left.empty()) << testing::PrintToString(left);
    zel::files::remove_directory(root);
}

TEST(RunStaging, MissingRootIsAFailureThatLeavesNothing) {
    const zel::app::run_staging staging(test_root() + L"\\missing", L"C:\\packages\\p.zip");
    EXPECT_FALSE(staging.ready());
    EXPECT_EQ(staging.error(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_TRUE(staging.folder().empty());
    EXPECT_FALSE(exists(test_root()));
}

} // namespace
