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
    const std::wstring package = root.substr(0, root.rfind(L'\\')) + L"\\unfinished.zip";
    const zel::app::run_staging staging(root, package);
    std::ofstream(std::filesystem::path(package)) << "PK cut off";
    std::ofstream(std::filesystem::path(staging.folder() + L"\\copy.bin")) << "copy";
    TerminateProcess(GetCurrentProcess(), 9);
}

TEST(RunStaging, KilledRunsStagingAndPackageGoAtTheNextStart) {
    const std::wstring packages = test_root() + L"-killed";
    const std::wstring root = packages + L"\\CaseloomTmp";
    ASSERT_TRUE(zel::files::create_directories(root));
    const auto child =
        zel::test_support::run_child_test(L"RunStaging.ChildIsKilledWhileStaging", root + L"\\child.report");
    EXPECT_EQ(child.exit_code, 9u) << child.output;
    ASSERT_TRUE(exists(packages + L"\\unfinished.zip"));
    zel::app::remove_unowned_staging(root);
    EXPECT_FALSE(exists(packages + L"\\unfinished.zip"));
    std::vector<std::wstring> left;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(root))) {
        left.push_back(entry.path().filename().wstring());
    }
    EXPECT_TRUE(left.empty()) << testing::PrintToString(left);
    zel::files::remove_directory(root);
    zel::files::remove_directory(packages);
}

// A marker is trusted to name a package only: a zip in the package folder.
TEST(RunStaging, OnlyAZipInThePackageFolderIsTakenForAnEndedRunsPackage) {
    const std::wstring packages = test_root() + L"-markers";
    const std::wstring root = packages + L"\\CaseloomTmp";
    ASSERT_TRUE(zel::files::create_directories(root));
    const std::wstring kept[] = {packages + L"\\notes.txt", test_root() + L"-elsewhere.zip"};
    int run = 0;
    for (const std::wstring& file : kept) {
        std::ofstream(std::filesystem::path(file)) << "keep";
        std::ofstream marker(std::filesystem::path(root + L"\\run-1-" + std::to_wstring(run++) + L".lock"),
                             std::ios::binary);
        marker.write(reinterpret_cast<const char*>(file.data()),
                     static_cast<std::streamsize>(file.size() * sizeof(wchar_t)));
    }
    zel::app::remove_unowned_staging(root);
    for (const std::wstring& file : kept) {
        EXPECT_TRUE(exists(file)) << testing::PrintToString(file);
        DeleteFileW(file.c_str());
    }
    EXPECT_FALSE(exists(root + L"\\run-1-0.lock"));
    EXPECT_TRUE(zel::files::remove_directory(root));
    zel::files::remove_directory(packages);
}

TEST(RunStaging, MissingRootIsAFailureThatLeavesNothing) {
    const zel::app::run_staging staging(test_root() + L"\\missing", L"C:\\packages\\p.zip");
    EXPECT_FALSE(staging.ready());
    EXPECT_EQ(staging.error(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_TRUE(staging.folder().empty());
    EXPECT_FALSE(exists(test_root()));
}

} // namespace
