// The package thread's submission against the stand-in support service, which the script test
// package_submission_check starts: a Cancel between generation and submission, and one during
// the upload. The service holds the request named by the case until the test has pressed Cancel
// (held-NAME appears in its state folder; release-NAME lets it go on). Last, a package whose
// addition meets a full disk, which is never sent. Without the service the cases are skipped.
#include "app/generation/package_generation.h"
#include "app/generation/package_state.h"
#include "app/generation/package_thread.h"
#include "app/main/command_line.h"
#include "app/main/support_ini.h"
#include "app/zip/package_progress.h"
#include "app/zip/tests/refusing_disk.h"

#include "framework/core/tests/test_threads.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <windows.h>

namespace {

std::wstring environment(const wchar_t* name) {
    wchar_t value[MAX_PATH] = {};
    const DWORD length = GetEnvironmentVariableW(name, value, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::wstring(value, length) : std::wstring();
}

bool exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

class PackageSubmission : public testing::Test {
protected:
    void SetUp() override {
        const std::wstring https_port = environment(L"CASELOOM_TEST_SERVICE_PORT");
        const std::wstring http_port = environment(L"CASELOOM_TEST_HTTP_PORT");
        const std::wstring state = environment(L"CASELOOM_TEST_SERVICE_STATE");
        if (https_port.empty() || http_port.empty() || state.empty()) {
            GTEST_SKIP() << "no stand-in support service (run through package_submission_check)";
        }
        // The service's folder as Wine shows it: Z: is the Unix root.
        state_ = L"Z:" + state;
        for (wchar_t& c : state_) {
            c = c == L'/' ? L'\\' : c;
        }
        SetEnvironmentVariableW(L"CASELOOM_SUPPORT_SERVICE", (L"127.0.0.1:" + https_port).c_str());
        SetEnvironmentVariableW(L"CASELOOM_LOOPBACK_IGNORE_CERTIFICATE_ERRORS", L"1");
        analytics_ = L"http://127.0.0.1:" + http_port;
        SetEnvironmentVariableW(L"CASELOOM_ANALYTICS_URL", (analytics_ + L"/collect").c_str());
        // "-ftp": sent whatever Support.ini, which other tests of this prefix change, says.
        CmdLineArgs::instance()->upload = true;
        zel::zip::package_progress().cancelled.store(0);
    }

    void TearDown() override {
        CmdLineArgs::instance()->upload = false;
        zel::zip::package_progress().cancelled.store(0);
        if (canceller_.joinable()) {
            canceller_.join();
        }
    }

    // Presses Cancel once the service holds the request `held`, then lets the service go on.
    void cancel_when_held(const wchar_t* held) {
        const std::wstring marker = state_ + L"\\held-" + held;
        const std::wstring release = state_ + L"\\release-" + held;
        // Left by an earlier repetition of the case.
        DeleteFileW(marker.c_str());
        DeleteFileW(release.c_str());
        canceller_ = std::thread([marker, release] {
            // Bounded: the service itself lets the request go after a minute.
            zel::test_support::holds_within(20000, [&] { return exists(marker); });
            zel::zip::package_progress().cancelled.store(1);
            std::ofstream(std::filesystem::path(release)).close();
        });
    }

    // The package thread's road, run on this thread; the result it would post to the window.
    uint32_t make_package(const std::wstring& email) {
        const uint32_t result = zel::app::package_worker_thread(nullptr, {email, L""});
        canceller_.join();
        return result;
    }

    void expect_cancelled_without_package(uint32_t result) {
        EXPECT_EQ(result, zel::app::package_result::cancelled);
        const std::wstring& package = zel::app::package_state().package_path;
        EXPECT_FALSE(package.empty());
        EXPECT_FALSE(exists(package)) << "the cancelled package was kept";
        EXPECT_NE(zel::app::read_support_string(L"LatestPackage"), package);
        EXPECT_FALSE(zel::app::package_state().sent.load());
    }

    std::wstring state_;
    std::wstring analytics_;  // the service's plain address
    std::thread canceller_;
};

// The analytics event that starts the upload is held: Cancel comes after the package was made and
// before the ticket is posted. No ticket reaches the service (package_submission_check).
TEST_F(PackageSubmission, CancelBetweenGenerationAndSubmission) {
    SetEnvironmentVariableW(L"CASELOOM_ANALYTICS_URL", (analytics_ + L"/hold/collect").c_str());
    cancel_when_held(L"uploading");
    expect_cancelled_without_package(make_package(L"between@b.c"));
}

// The ticket's answer is held: Cancel comes while the submission runs, and the upload that follows
// stops before its body. One ticket, no second attempt, no stored package (package_submission_check).
TEST_F(PackageSubmission, CancelDuringTheUpload) {
    cancel_when_held(L"ticket");
    expect_cancelled_without_package(make_package(L"scenario-hold@b.c"));
}

// The ticket's answer is held and then fails: the Cancel that came meanwhile is the result, not the
// service's error, and no second attempt follows (package_submission_check).
TEST_F(PackageSubmission, CancelWhileAFailingAnswerIsAwaited) {
    cancel_when_held(L"ticket");
    expect_cancelled_without_package(make_package(L"scenario-hold500@b.c"));
}

// The first file's addition fails for a full disk while the rest of the package, its end too, is
// written: the package lacks a file, so it is deleted with 112 and neither recorded nor sent
// (package_submission_check: no ticket).
TEST_F(PackageSubmission, AnAdditionThatMeetsAFullDiskEndsThePackageUnsent) {
    const std::wstring latest = zel::app::read_support_string(L"LatestPackage");
    uint32_t result = 0;
    {
        const zel::zip::test_support::refusing_disk_installed disk;
        result = zel::app::package_worker_thread(nullptr, {L"full-disk@b.c", L""});
    }
    EXPECT_EQ(result, zel::app::package_result::disk_full);
    const std::wstring& package = zel::app::package_state().package_path;
    EXPECT_FALSE(package.empty());
    EXPECT_FALSE(exists(package)) << "the incomplete package was kept";
    EXPECT_EQ(zel::app::read_support_string(L"LatestPackage"), latest);
    EXPECT_FALSE(zel::app::package_state().sent.load());
}

} // namespace
