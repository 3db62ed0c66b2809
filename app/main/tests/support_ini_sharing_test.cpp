// "Support.ini" shared by several runs of the tool at once: each run rewrites the file for its
// own keys, and the user's keys survive all of them and read back as set meanwhile.
#include "app/main/support_ini.h"

#include "framework/core/tests/child_process.h"
#include "framework/core/tests/temp_test_file.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>
#include <windows.h>

namespace {

constexpr int rewrites_per_run = 60;

// The child side: one run's writes (its own number, address and package), each followed by a
// read of the user's key, which must never come back as anything but "0". Writes the number of
// writes that failed and of reads that missed the user's key to the report.
TEST(SupportIniSharing, ChildRewritesTheFile) {
    const std::optional<std::wstring> report = zel::test_support::child_report_path();
    if (!report) {
        GTEST_SKIP() << "runs only as a child";
    }
    const std::string user_key_narrow = zel::test_support::read_shared(*report);
    const std::wstring user_key(user_key_narrow.begin(), user_key_narrow.end());
    const std::wstring own = std::to_wstring(GetCurrentProcessId());
    int failed_writes = 0;
    int missed_reads = 0;
    for (int i = 0; i < rewrites_per_run; ++i) {
        for (const std::wstring& key : {L"RunGuid" + own, L"RunEmail" + own, L"RunPackage" + own}) {
            failed_writes += zel::app::write_support_string(key.c_str(), own + L"-" + std::to_wstring(i)) ? 0 : 1;
            missed_reads += zel::app::read_support_int(user_key.c_str(), 1) == 0 ? 0 : 1;
        }
    }
    {
        const zel::app::support_ini_turn turn;
        for (const std::wstring& key : {L"RunGuid" + own, L"RunEmail" + own, L"RunPackage" + own}) {
            WritePrivateProfileStringW(L"Common", key.c_str(), nullptr, zel::app::support_ini_path().c_str());
        }
    }
    zel::test_support::write_file(*report, std::to_string(failed_writes) + " " + std::to_string(missed_reads));
}

TEST(SupportIniSharing, UserKeysSurviveFourRunsAtOnce) {
    // A key of this test only stands for the user's "AutoSend=0", so that other tests of the
    // prefix that read "AutoSend" are not disturbed.
    const std::wstring user_key = L"UserChoice" + std::to_wstring(GetCurrentProcessId());
    ASSERT_TRUE(zel::app::write_support_string(user_key.c_str(), L"0"));

    constexpr int runs = 4;
    std::vector<std::string> reports(runs);
    std::vector<std::thread> threads;
    for (int run = 0; run < runs; ++run) {
        threads.emplace_back([&, run] {
            const zel::test_support::temp_test_file report(L"support_ini_run" + std::to_wstring(GetCurrentProcessId()) +
                                                           L"_" + std::to_wstring(run) + L".report");
            report.write(std::string(user_key.begin(), user_key.end()));
            const auto child = zel::test_support::run_child_test(L"SupportIniSharing.ChildRewritesTheFile",
                                                                 report.path());
            reports[run] = child.exit_code == 0 ? report.read() : "exit " + std::to_string(child.exit_code) + child.output;
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (const std::string& report : reports) {
        EXPECT_EQ(report, "0 0");  // no failed write, no missed read
    }
    // A later run reads the file from disk, not from this process's cache of it.
    const std::string bytes = zel::test_support::read_shared(zel::app::support_ini_path());
    const std::wstring line = user_key + L"=0";
    EXPECT_NE(bytes.find(std::string(reinterpret_cast<const char*>(line.data()), line.size() * sizeof(wchar_t))),
              std::string::npos);
    EXPECT_EQ(zel::app::read_support_int(user_key.c_str(), 1), 0);

    const zel::app::support_ini_turn turn;
    WritePrivateProfileStringW(L"Common", user_key.c_str(), nullptr, zel::app::support_ini_path().c_str());
}

} // namespace
