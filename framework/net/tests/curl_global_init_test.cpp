// curl_global_init_test.cpp: libcurl's global start under racing first users, in a fresh
// child process (this one has long started libcurl).
#include "framework/net/curl/curl_handle.h" // first: libcurl brings Windows Sockets

#include "framework/core/storage/process_storage.h"
#include "framework/core/tests/child_process.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace zel::net {
namespace {

TEST(CurlGlobalInit, RacingFirstUsersStartLibcurlOnce) {
    // A report name of this process's own: several test processes may run at once.
    const std::wstring report = L"curl_init_race_" + std::to_wstring(GetCurrentProcessId()) + L".txt";
    EXPECT_EQ(test_support::child_test_report(L"CurlGlobalInitChild.RaceFirstUsers", report),
              "count=1 starts=1 handles=8 stored_mutex=1");
}

TEST(CurlGlobalInitChild, RaceFirstUsers) {
    const std::optional<std::wstring> report = test_support::child_report_path();
    if (!report) {
        GTEST_SKIP() << "runs only as a child";
    }
    const HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<int> handles{0};
    std::vector<std::thread> racers;
    for (int i = 0; i < 8; ++i) {
        racers.emplace_back([&, i] {
            WaitForSingleObject(gate, INFINITE);
            if (i % 2 == 0) {
                const auto token = std::make_shared<CurlSafeGlobalInit>();
            }
            handles += CurlHandle::create()->get() != nullptr ? 1 : 0;
        });
    }
    SetEvent(gate);
    for (std::thread& racer : racers) {
        racer.join();
    }
    CloseHandle(gate);
    FILE* out = _wfopen(report->c_str(), L"w");
    ASSERT_NE(out, nullptr);
    // Every module of the process finds the mutex in the process storage.
    const bool stored = storage::get_value<HANDLE>("zel::net::CurlSafeGlobalInit") == CurlSafeGlobalInit::process_mutex();
    std::fprintf(out, "count=%d starts=%d handles=%d stored_mutex=%d", safe_curl_init::initialisation_count(),
                 safe_curl_init::libcurl_initialisations(), handles.load(), stored ? 1 : 0);
    std::fclose(out);
}

} // namespace
} // namespace zel::net
