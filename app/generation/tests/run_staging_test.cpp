// A run's staging folder: held while the run lives, gone with everything in it afterwards.
#include "app/generation/run_staging.h"

#include "framework/core/files/directories.h"
#include "framework/core/tests/child_process.h"
#include "framework/core/tests/folder_links.h"
#include "framework/core/tests/log_test_support.h"
#include "framework/core/tests/temp_test_file.h"
#include "framework/core/text/string_conversion.h"
#include "support/collection/tests/log/support_log_capture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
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
        const zel::app::run_staging staging(root);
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
        const zel::app::run_staging second(root);
        ASSERT_TRUE(second.ready()) << second.error();
        EXPECT_NE(second.folder(), folder);
    }
    EXPECT_FALSE(exists(folder));
    EXPECT_FALSE(exists(folder + L".lock"));
    EXPECT_FALSE(exists(root));
}

// The child side: a run that stages a copy and its unfinished zip, then is killed; an earlier
// package of its own has its name already.
TEST(RunStaging, ChildIsKilledWhileStaging) {
    const std::optional<std::wstring> report = zel::test_support::child_report_path();
    if (!report) {
        GTEST_SKIP() << "runs only as a child";
    }
    const std::wstring root = report->substr(0, report->rfind(L'\\'));
    const std::wstring package = root.substr(0, root.rfind(L'\\')) + L"\\named.zip";
    const zel::app::run_staging staging(root);
    std::ofstream(std::filesystem::path(staging.unfinished_zip())) << "PK cut off";
    std::ofstream(std::filesystem::path(package)) << "PK whole";
    std::ofstream(std::filesystem::path(staging.folder() + L"\\copy.bin")) << "copy";
    TerminateProcess(GetCurrentProcess(), 9);
}

TEST(RunStaging, KilledRunsStagingAndUnfinishedZipGoAtTheNextStartAndANamedPackageStays) {
    const std::wstring packages = test_root() + L"-killed";
    const std::wstring root = packages + L"\\CaseloomTmp";
    ASSERT_TRUE(zel::files::create_directories(root));
    const auto child =
        zel::test_support::run_child_test(L"RunStaging.ChildIsKilledWhileStaging", root + L"\\child.report");
    EXPECT_EQ(child.exit_code, 9u) << child.output;
    ASSERT_TRUE(exists(packages + L"\\named.zip"));
    zel::app::remove_unowned_staging(root);
    EXPECT_EQ(zel::test_support::read_shared(packages + L"\\named.zip"), "PK whole");
    DeleteFileW((packages + L"\\named.zip").c_str());
    std::vector<std::wstring> left;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(root))) {
        left.push_back(entry.path().filename().wstring());
    }
    EXPECT_TRUE(left.empty()) << testing::PrintToString(left);
    zel::files::remove_directory(root);
    zel::files::remove_directory(packages);
}

// A marker that names another file, beside the packages or outside their folder: it stays.
TEST(RunStaging, AFileAMarkerNamesBesideOrOutsideThePackagesStays) {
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

void write_marker(const std::wstring& marker, const std::wstring& recorded) {
    std::ofstream file(std::filesystem::path(marker), std::ios::binary);
    file.write(reinterpret_cast<const char*>(recorded.data()),
               static_cast<std::streamsize>(recorded.size() * sizeof(wchar_t)));
}

// A marker that holds a path, as markers of an earlier version of the tool did: nothing it names
// is deleted, whatever the path reaches (out of the package folder through ".." parts, written
// with '\' or '/', a zip in a folder below it, or a zip directly in the package folder, which
// has a package's name and so is whole), while the ended run's staging is still cleaned up.
TEST(RunStaging, NothingAMarkersPathNamesIsRemoved) {
    const std::wstring packages = test_root() + L"-dots";
    const std::wstring root = packages + L"\\CaseloomTmp";
    const std::wstring beside = packages.substr(0, packages.rfind(L'\\'));
    const std::wstring victim_name = L"caseloom-victim-" + std::to_wstring(GetCurrentProcessId()) + L".zip";
    const std::wstring victim = beside + L"\\" + victim_name;
    const std::wstring nested = packages + L"\\sub\\nested.zip";
    ASSERT_TRUE(zel::files::create_directories(root));
    ASSERT_TRUE(zel::files::create_directories(packages + L"\\sub"));
    std::ofstream(std::filesystem::path(victim)) << "MARKER the user's zip";
    std::ofstream(std::filesystem::path(nested)) << "MARKER a zip below";
    const collection_test::support_log_capture log;
    const std::wstring named = packages + L"\\20261213_1754_AB1CD_2166136261.zip";
    std::ofstream(std::filesystem::path(named)) << "PK whole";
    const struct {
        const char* name;
        std::wstring recorded;
    } rows[] = {
        {"..", packages + L"\\..\\" + victim_name},
        {". and ..", packages + L"\\.\\..\\" + victim_name},
        {"/ and .. after the folder", packages + L"/../" + victim_name},
        {"/ and .. after the folder's separator", packages + L"\\../" + victim_name},
        {"/ with . and ..", packages + L"\\./../" + victim_name},
        {"a sub-folder left by / and ..", packages + L"\\sub/../../" + victim_name},
        {"a zip in a sub-folder", nested},
        {"a zip directly in the package folder", named},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const std::wstring run = root + L"\\run-1-" + std::to_wstring(i);
        write_marker(run + L".lock", rows[i].recorded);
        ASSERT_TRUE(zel::files::create_directories(run));
        std::ofstream(std::filesystem::path(run + L"\\copy.bin")) << "an ended run's copy";
    }
    zel::app::remove_unowned_staging(root);
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].name);
        const std::wstring run = root + L"\\run-1-" + std::to_wstring(i);
        EXPECT_FALSE(exists(run)) << "the ended run's staging is cleaned up";
        EXPECT_FALSE(exists(run + L".lock"));
    }
    EXPECT_EQ(zel::test_support::read_shared(victim), "MARKER the user's zip");
    EXPECT_EQ(zel::test_support::read_shared(nested), "MARKER a zip below");
    EXPECT_EQ(zel::test_support::read_shared(named), "PK whole");
    const std::string text = log.text();
    EXPECT_EQ(text.find(".zip\" of an earlier run"), std::string::npos) << text;
    DeleteFileW(victim.c_str());
    DeleteFileW(nested.c_str());
    DeleteFileW(named.c_str());
    zel::files::remove_directory(packages + L"\\sub");
    zel::files::remove_directory(root);
    zel::files::remove_directory(packages);
}

// Another run's end removes the root, empty for a moment, just as this run is about to make its
// marker in it: the run makes the root again.
TEST(RunStaging, ARootRemovedByAnEndingRunJustBeforeTheMarkerIsMadeAgain) {
    const std::wstring root = test_root() + L"-removed";
    ASSERT_TRUE(zel::files::create_directories(root));
    bool removed = false;
    std::wstring folder;
    {
        const zel::app::run_staging staging(root, [&](zel::app::staging_moment moment) {
            if (moment == zel::app::staging_moment::root_ready && !removed) {
                removed = RemoveDirectoryW(root.c_str()) != FALSE;
                EXPECT_TRUE(removed) << GetLastError();
            }
        });
        ASSERT_TRUE(staging.ready()) << staging.error();
        folder = staging.folder();
        EXPECT_TRUE(exists(folder));
    }
    EXPECT_TRUE(removed);
    EXPECT_FALSE(exists(folder));
    EXPECT_FALSE(exists(root));
}

// Another run starts just as this one ends: it finds this run's marker let go, and leaves the
// package this run finished.
TEST(RunStaging, ARunStartingAsAnotherEndsLeavesItsFinishedPackage) {
    const std::wstring packages = test_root() + L"-ending";
    const std::wstring root = packages + L"\\CaseloomTmp";
    ASSERT_TRUE(zel::files::create_directories(packages));
    const std::wstring package = packages + L"\\finished.zip";
    std::wstring marker;
    {
        const zel::app::run_staging staging(root, [&](zel::app::staging_moment moment) {
            if (moment == zel::app::staging_moment::marker_released) {
                EXPECT_FALSE(exists(marker)) << "the marker outlived its run";
                const zel::app::run_staging starting(root);
                EXPECT_TRUE(starting.ready()) << starting.error();
            }
        });
        ASSERT_TRUE(staging.ready()) << staging.error();
        marker = staging.folder() + L".lock";
        std::ofstream(std::filesystem::path(package)) << "PK finished";
    }
    EXPECT_TRUE(exists(package));
    EXPECT_FALSE(exists(root));
    DeleteFileW(package.c_str());
    zel::files::remove_directory(packages);
}

// Runs that start and end at once in one package folder, as runs of the tool do: each makes its
// staging and its package, and every package is still there once all have ended.
TEST(RunStaging, RunsTogetherAllStageAndKeepTheirPackages) {
    constexpr int runs = 6;
    constexpr int rounds = 15;
    const std::wstring packages = test_root() + L"-together";
    const std::wstring root = packages + L"\\CaseloomTmp";
    ASSERT_TRUE(zel::files::create_directories(packages));
    std::vector<std::vector<std::string>> failures(runs);
    std::vector<std::thread> threads;
    for (int run = 0; run < runs; ++run) {
        threads.emplace_back([&, run] {
            for (int round = 0; round < rounds; ++round) {
                const std::wstring package =
                    packages + L"\\" + std::to_wstring(run) + L"-" + std::to_wstring(round) + L".zip";
                {
                    const zel::app::run_staging staging(root);
                    if (!staging.ready()) {
                        failures[run].push_back("round " + std::to_string(round) + ": error " +
                                                std::to_string(staging.error()));
                        continue;
                    }
                    std::ofstream(std::filesystem::path(package)) << "PK";
                    std::ofstream(std::filesystem::path(staging.folder() + L"\\copy.bin")) << "copy";
                }
                if (!exists(package)) {
                    failures[run].push_back("round " + std::to_string(round) + ": its package is gone");
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    std::size_t kept = 0;
    for (int run = 0; run < runs; ++run) {
        EXPECT_TRUE(failures[run].empty()) << "run " << run << ": " << testing::PrintToString(failures[run]);
        for (int round = 0; round < rounds; ++round) {
            const std::wstring package =
                packages + L"\\" + std::to_wstring(run) + L"-" + std::to_wstring(round) + L".zip";
            kept += DeleteFileW(package.c_str()) ? 1 : 0;
        }
    }
    EXPECT_EQ(kept, static_cast<std::size_t>(runs * rounds));
    EXPECT_FALSE(exists(root));
    zel::files::remove_directory(packages);
}

// Another run's end is removing the root as this run makes it again or makes its marker in it:
// NTFS answers 5 for the name of a folder whose deletion is pending and for a name made in it,
// Wine 2 or 3; each calls for another attempt. Anything else ends the start.
TEST(RunStaging, ARootBeingRemovedCallsForAnotherAttempt) {
    using zel::app::detail::staging_step;
    const struct {
        staging_step step;
        DWORD error;
        bool again;
    } rows[] = {
        {staging_step::root, ERROR_ACCESS_DENIED, true},
        {staging_step::root, ERROR_PATH_NOT_FOUND, false}, // no package folder
        {staging_step::root, ERROR_DISK_FULL, false},
        {staging_step::marker, ERROR_ACCESS_DENIED, true},
        {staging_step::marker, ERROR_FILE_NOT_FOUND, true},
        {staging_step::marker, ERROR_PATH_NOT_FOUND, true},
        {staging_step::marker, ERROR_FILE_EXISTS, true},
        {staging_step::marker, ERROR_SHARING_VIOLATION, false},
        {staging_step::marker, ERROR_DISK_FULL, false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(zel::app::detail::another_attempt_may_succeed(row.step, row.error), row.again)
            << (row.step == staging_step::root ? "root, " : "marker, ") << row.error;
    }
}

// Links to folders in the staging root, alone or with an ended run's marker of their name, and
// inside an ended run's folder: the clean-up never follows one, and says in support.log what it
// did with each.
TEST(RunStaging, TheCleanUpNeverFollowsALink) {
    if (!zel::test_support::under_wine()) {
        GTEST_SKIP() << "its links are Unix links, which need Wine";
    }
    const zel::test_support::temp_folder packages;
    const std::wstring root = packages.file(L"CaseloomTmp");
    const std::wstring ended_run = root + L"\\run-9-2";
    ASSERT_TRUE(zel::files::create_directories(ended_run));
    ASSERT_TRUE(zel::test_support::write_file(ended_run + L"\\copy.bin", "copy"));
    for (const wchar_t* marker : {L"\\run-9-1.lock", L"\\run-9-2.lock"}) {
        ASSERT_TRUE(zel::test_support::write_file(root + marker, ""));
    }
    const zel::test_support::linked_folder alone(packages.file(L"victim-alone"));
    const zel::test_support::linked_folder marked(packages.file(L"victim-marked"));
    const zel::test_support::linked_folder inside(packages.file(L"victim-inside"), false);
    const std::wstring alone_link = root + L"\\old-staging";
    const std::wstring marked_link = root + L"\\run-9-1";
    std::vector<std::unique_ptr<zel::test_support::unix_link>> links;
    for (const auto& [link, target] : {std::pair{alone_link, alone.path()}, std::pair{marked_link, marked.path()},
                                       std::pair{ended_run + L"\\inner", inside.path()}}) {
        links.push_back(std::make_unique<zel::test_support::unix_link>(link, target));
        ASSERT_TRUE(links.back()->made()) << links.back()->error();
    }
    const collection_test::support_log_capture log;

    zel::app::remove_unowned_staging(root);
    for (const auto* target : {&alone, &marked, &inside}) {
        EXPECT_EQ(target->missing(), std::vector<std::wstring>{});
    }
    EXPECT_FALSE(exists(root + L"\\run-9-1.lock"));
    EXPECT_FALSE(exists(root + L"\\run-9-2.lock"));
    EXPECT_FALSE(exists(ended_run + L"\\copy.bin"));
    const std::string lines = log.text();
    for (const std::wstring& link : {alone_link, marked_link}) {
        EXPECT_NE(lines.find("the link \"" + zel::to_narrow(link) + "\""), std::string::npos) << lines;
    }
    EXPECT_NE(lines.find("\"" + zel::to_narrow(ended_run) + "\", left by an earlier run"), std::string::npos)
        << lines;
}

// Links to files in the staging root (alone, named like a run's folder or like a marker) and
// inside an ended run's folder: the clean-up deletes none of their targets, removes the rest,
// and names each link it leaves in support.log.
TEST(RunStaging, TheCleanUpNeverDeletesWhatALinkToAFilePointsTo) {
    if (!zel::test_support::under_wine()) {
        GTEST_SKIP() << "its links are Unix links, which need Wine";
    }
    const zel::test_support::temp_folder packages;
    const std::wstring root = packages.file(L"CaseloomTmp");
    const std::wstring ended_run = root + L"\\run-79-1";
    ASSERT_TRUE(zel::files::create_directories(ended_run + L"\\sub"));
    ASSERT_TRUE(zel::test_support::write_file(ended_run + L"\\copy.bin", "copy"));
    ASSERT_TRUE(zel::test_support::write_file(root + L"\\run-79-1.lock", ""));
    ASSERT_TRUE(zel::files::create_directories(packages.file(L"victim")));
    const std::wstring f1 = packages.file(L"victim\\f1.txt");
    const std::wstring f2 = packages.file(L"victim\\f2.txt");
    const std::wstring f3 = packages.file(L"victim\\f3.txt");
    for (const std::wstring& target : {f1, f2, f3}) {
        ASSERT_TRUE(zel::test_support::write_file(target, "keep"));
    }
    const std::wstring links[] = {root + L"\\run-77-1", root + L"\\run-78-1.lock", ended_run + L"\\inner-link.txt",
                                  ended_run + L"\\sub\\deep-link.txt"};
    const std::wstring targets[] = {f1, f2, f3, f3};
    std::vector<std::unique_ptr<zel::test_support::unix_link>> made;
    for (std::size_t i = 0; i < std::size(links); ++i) {
        made.push_back(std::make_unique<zel::test_support::unix_link>(links[i], targets[i]));
        ASSERT_TRUE(made.back()->made()) << made.back()->error();
    }
    const collection_test::support_log_capture log;

    zel::app::remove_unowned_staging(root);
    for (const std::wstring& target : {f1, f2, f3}) {
        EXPECT_EQ(zel::test_support::read_shared(target), "keep") << zel::to_narrow(target);
    }
    EXPECT_FALSE(exists(ended_run + L"\\copy.bin"));
    EXPECT_FALSE(exists(root + L"\\run-79-1.lock"));
    const std::string lines = log.text();
    for (const std::wstring& link : links) {
        EXPECT_NE(lines.find("Left the link \"" + zel::to_narrow(link) + "\""), std::string::npos) << lines;
        EXPECT_EQ(lines.find("Removed \"" + zel::to_narrow(link) + "\""), std::string::npos) << lines;
    }
}

// Links to files that appear in a run's own folder while it runs: its end removes the folder and
// deletes none of their targets.
TEST(RunStaging, TheEndOfARunNeverDeletesWhatALinkToAFilePointsTo) {
    if (!zel::test_support::under_wine()) {
        GTEST_SKIP() << "its links are Unix links, which need Wine";
    }
    const zel::test_support::temp_folder packages;
    const std::wstring root = packages.file(L"CaseloomTmp");
    const std::wstring target = packages.file(L"victim.txt");
    ASSERT_TRUE(zel::test_support::write_file(target, "keep"));
    const collection_test::support_log_capture log;
    std::vector<std::unique_ptr<zel::test_support::unix_link>> made;
    std::wstring folder;
    {
        const zel::app::run_staging staging(root);
        ASSERT_TRUE(staging.ready()) << staging.error();
        folder = staging.folder();
        ASSERT_TRUE(zel::files::create_directories(folder + L"\\sub"));
        for (const wchar_t* link : {L"\\inner-link.txt", L"\\sub\\deep-link.txt"}) {
            made.push_back(std::make_unique<zel::test_support::unix_link>(folder + link, target));
            ASSERT_TRUE(made.back()->made()) << made.back()->error();
        }
    }
    EXPECT_EQ(zel::test_support::read_shared(target), "keep");
    EXPECT_FALSE(exists(folder + L".lock"));
    EXPECT_NE(log.text().find("Left the link \"" + zel::to_narrow(folder + L"\\inner-link.txt") + "\""),
              std::string::npos)
        << log.text();
}

// A link in place of the root itself: nothing is staged, cleaned up or removed through it.
TEST(RunStaging, ALinkInPlaceOfTheRootIsNeverStagedIn) {
    if (!zel::test_support::under_wine()) {
        GTEST_SKIP() << "its links are Unix links, which need Wine";
    }
    const zel::test_support::temp_folder packages;
    const zel::test_support::linked_folder victim(packages.file(L"victim"));
    // An entry without a marker, as an ended run of an earlier version would leave it.
    ASSERT_TRUE(zel::test_support::write_file(victim.path() + L"\\run-1-1", "not the tool's"));
    const std::wstring root = packages.file(L"CaseloomTmp");
    const zel::test_support::unix_link link(root, victim.path());
    ASSERT_TRUE(link.made()) << link.error();
    const collection_test::support_log_capture log;
    {
        const zel::app::run_staging staging(root);
        // Wine cannot remove a Unix link as a link; Windows removes it and stages in a folder of
        // its own.
        if (staging.ready()) {
            EXPECT_FALSE(zel::files::is_directory_link(root));
        } else {
            EXPECT_EQ(staging.error(), static_cast<DWORD>(ERROR_DIRECTORY));
            EXPECT_TRUE(zel::files::is_directory_link(root));
        }
    }
    zel::app::remove_unowned_staging(root);
    EXPECT_EQ(victim.missing(), std::vector<std::wstring>{});
    EXPECT_TRUE(exists(victim.path() + L"\\run-1-1"));
    EXPECT_NE(log.text().find("\"" + zel::to_narrow(root) + "\""), std::string::npos) << log.text();
}

TEST(RunStaging, MissingPackageFolderIsAFailureThatLeavesNothing) {
    const zel::app::run_staging staging(test_root() + L"\\missing");
    EXPECT_FALSE(staging.ready());
    EXPECT_EQ(staging.error(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_TRUE(staging.folder().empty());
    EXPECT_FALSE(exists(test_root()));
}

} // namespace
