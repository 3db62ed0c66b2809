// file_listings_test.cpp: program files with digests, log files without, and the
// system-information report with a fake tool in both system folders, also one that never ends.
#include "support/collection/health/file_listings.h"

#include "framework/core/files/fs_redirection.h"
#include "framework/core/files/shell_folders.h"
#include "framework/core/tests/caught_exception.h"
#include "framework/core/tests/files/scoped_environment.h"
#include "framework/core/tests/log_test_support.h"
#include "framework/core/tests/process_start_probe.h"
#include "framework/core/tests/test_threads.h"
#include "support/collection/script/script_environment.h"
#include "support/collection/tests/child_output_fixtures.h"
#include "support/collection/tests/log/support_log_capture.h"
#include "support/collection/tests/machine_state_turn.h"
#include "support/collection/tests/package_recorder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include <shlobj.h>

namespace zel::support_fwk::health {
namespace {

const std::string bom = "\xEF\xBB\xBF";
// SHA-256 of "abc".
const std::string abc_sha256 = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

std::wstring beside_test(const wchar_t* name) {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::filesystem::path(path).replace_filename(name).wstring();
}

class folder_product final : public product_values_ifc {
public:
    folder_product(std::wstring program, std::wstring data) : program_(std::move(program)), data_(std::move(data)) {}
    std::wstring value(product_placeholder which) override {
        return which == product_placeholder::data_directory ? data_ : program_;
    }

private:
    std::wstring program_;
    std::wstring data_;
};

std::string report_of(const collection_test::package_recorder& package, const wchar_t* name) {
    for (const auto& file : package.files()) {
        if (file.archive_name == name) {
            return file.content;
        }
    }
    return "<missing>";
}

TEST(FileListingsTest, ProgramFilesCarryDigestsAndLogFilesDoNot) {
    test_support::temp_folder folder;
    const std::wstring program = folder.file(L"program");
    const std::wstring data = folder.file(L"data");
    std::filesystem::create_directories(std::filesystem::path(program + L"\\sub"));
    std::filesystem::create_directories(std::filesystem::path(data + L"\\log\\old"));
    ASSERT_TRUE(test_support::write_file(program + L"\\app.manifest", "abc"));
    ASSERT_TRUE(test_support::write_file(program + L"\\readme.txt", "0123456789"));
    ASSERT_TRUE(test_support::write_file(program + L"\\sub\\CORE.DLL", "abc"));
    ASSERT_TRUE(CopyFileW(beside_test(L"command_child.exe").c_str(), (program + L"\\sub\\tool.exe").c_str(), FALSE));
    ASSERT_TRUE(test_support::write_file(data + L"\\log\\a.log", "abc"));
    ASSERT_TRUE(test_support::write_file(data + L"\\log\\old\\b.exe", "abc"));
    Environment::instance()->setProductValues(std::make_shared<folder_product>(program, data));

    collection_test::package_recorder package(true);
    program_files_report();
    log_files_report();
    Environment::instance()->setProductValues(nullptr);

    const std::string programs = report_of(package, L"health\\ProgramFiles.txt");
    EXPECT_EQ(programs.substr(0, 3), bom);
    EXPECT_NE(programs.find("\\app.manifest;3;;;" + abc_sha256), std::string::npos) << programs;
    EXPECT_NE(programs.find("\\readme.txt;10\r\n"), std::string::npos) << programs;
    // Names in capitals are not hashed: the suffix test is exact.
    EXPECT_NE(programs.find("\\sub\\CORE.DLL;3"), std::string::npos) << programs;
    EXPECT_EQ(programs.find("\\sub\\CORE.DLL;3;"), std::string::npos) << programs;
    const size_t tool = programs.find("\\sub\\tool.exe;");
    ASSERT_NE(tool, std::string::npos) << programs;
    const std::string tool_line = programs.substr(tool, programs.find("\r\n", tool) - tool);
    EXPECT_NE(tool_line.find(";x86;"), std::string::npos) << tool_line;
    EXPECT_EQ(tool_line.size() - tool_line.rfind(';') - 1, 64u) << tool_line;

    const std::string logs = report_of(package, L"health\\LogFiles.txt");
    EXPECT_NE(logs.find("\\log\\a.log;3"), std::string::npos) << logs;
    EXPECT_NE(logs.find("\\log\\old\\b.exe;3"), std::string::npos) << logs;
    EXPECT_EQ(logs.find(abc_sha256), std::string::npos) << "no digests in the log listing";
}

// Puts the fake tool in place of msinfo32.exe in the native and the 32-bit system folder, and
// puts the originals back when it goes.
class fake_msinfo {
public:
    fake_msinfo() {
        const files::fs_redirection_auto native_view;
        const std::wstring windows = files::get_shell_folder_path(CSIDL_WINDOWS);
        for (const wchar_t* folder : {L"\\system32\\", L"\\syswow64\\"}) {
            const std::wstring tool = windows + folder + L"msinfo32.exe";
            const std::wstring saved = tool + L".caseloom-saved";
            const bool had = MoveFileExW(tool.c_str(), saved.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
            EXPECT_TRUE(CopyFileW(beside_test(L"fake_msinfo32.exe").c_str(), tool.c_str(), FALSE)) << folder;
            placed_.push_back({tool, had ? saved : L""});
        }
    }
    ~fake_msinfo() {
        const files::fs_redirection_auto native_view;
        for (const auto& [tool, saved] : placed_) {
            DeleteFileW(tool.c_str());
            if (!saved.empty()) {
                MoveFileExW(saved.c_str(), tool.c_str(), MOVEFILE_REPLACE_EXISTING);
            }
        }
    }

private:
    std::vector<std::pair<std::wstring, std::wstring>> placed_;
};

// A short limit for the tools while a test lives.
class short_tool_limit {
public:
    explicit short_tool_limit(DWORD ms) : saved_(get_tool_time_limit()) { set_tool_time_limit(ms); }
    ~short_tool_limit() { set_tool_time_limit(saved_); }
    short_tool_limit(const short_tool_limit&) = delete;
    short_tool_limit& operator=(const short_tool_limit&) = delete;

private:
    DWORD saved_;
};

TEST(FileListingsTest, SystemInformationComesFromTheToolOrNotAtAll) {
    const collection_test::machine_state_turn turn;
    ASSERT_TRUE(turn.held());
    const fake_msinfo tool;
    {
        collection_test::package_recorder package(true);
        ms_info_report();
        EXPECT_EQ(report_of(package, L"health\\MsInfo.nfo"),
                  "<?xml version=\"1.0\"?>\r\n<MsInfo>fake system information</MsInfo>\r\n");
    }
    test_support::temp_folder folder;
    const std::wstring pid_file = folder.file(L"pid.txt");
    SetEnvironmentVariableW(L"CASELOOM_FAKE_MSINFO_HANG", pid_file.c_str());
    const short_tool_limit limit(1500);
    // The limit counts from before the start, so under load it can strike before the tool has
    // written its id: the tool comes from its creation instead.
    const test_support::process_start_probe starts(false);
    collection_test::package_recorder package(true);
    const auto timed_out = test_support::caught<exceptions::error>([] { ms_info_report(); });
    SetEnvironmentVariableW(L"CASELOOM_FAKE_MSINFO_HANG", nullptr);
    ASSERT_TRUE(timed_out);
    EXPECT_EQ(timed_out->code(), ERROR_TIMEOUT);
    EXPECT_TRUE(package.files().empty());
    // The limit counts from before the start: under load the tool may appear after it struck.
    ASSERT_TRUE(starts.wait_returned(60000));
    const std::vector<test_support::probed_process> started = starts.created();
    ASSERT_EQ(started.size(), 1u);
    EXPECT_TRUE(started[0].ended(5000)) << "the tool still runs";
}

// A report is written only when the tool ended with 0 and left one that is not empty; otherwise
// the lines in support.log name it, and the package goes on without it. A tool that failed after
// writing its whole report failed by itself, also on a disk with less than 1 MiB free; an empty
// report there is a full disk.
TEST(FileListingsTest, SystemInformationOfAFailedToolOrAnEmptyReportIsNotWritten) {
    const collection_test::machine_state_turn turn;
    ASSERT_TRUE(turn.held());
    const fake_msinfo tool;
    constexpr uint64_t plenty = 1ull << 30;
    constexpr uint64_t little = 896 * 1024;
    const struct {
        const wchar_t* result;
        uint64_t free_bytes;
        bool disk_full;
        const char* logged;
    } rows[] = {
        {L"failed", plenty, false, "'health\\MsInfo.nfo' is not packed: its program ended with code 1 (0x00000001)"},
        {L"empty", plenty, false, "'health\\MsInfo.nfo' is not packed: its program ended with code 0 (0x00000000) "
                                  "but left an output that is not whole (0 bytes) again"},
        {L"failed", little, false, "'health\\MsInfo.nfo' is not packed: its program ended with code 1 (0x00000001), "
                                   "the program's own failure"},
        {L"empty", little, true, "(0 bytes), and its disk has 917504 bytes free: the disk is full"},
    };
    for (const auto& row : rows) {
        const collection_test::support_log_capture log;
        const collection_test::free_space_reading free_space(row.free_bytes);
        const collection_test::package_marks marks;
        const test_support::scoped_environment result(L"CASELOOM_FAKE_MSINFO_RESULT", row.result);
        collection_test::package_recorder package;
        ms_info_report();
        const std::string what = testing::PrintToString(row.result) + " with " + std::to_string(row.free_bytes);
        EXPECT_TRUE(package.files().empty()) << what;
        EXPECT_EQ(marks.disk_full(), row.disk_full) << what;
        EXPECT_FALSE(marks.lacks_own_file()) << what;
        EXPECT_NE(log.text().find(row.logged), std::string::npos) << log.text();
    }
}

// A tool whose start stalls is given up at the limit like one that never ends, also in the
// form that hides the tool's window; the tool that appears afterwards never runs.
TEST(FileListingsTest, SystemInformationToolWhoseStartStallsIsGivenUp) {
    const collection_test::machine_state_turn turn;
    ASSERT_TRUE(turn.held());
    const fake_msinfo tool;
    test_support::temp_folder folder;
    const std::wstring pid_file = folder.file(L"pid.txt");
    SetEnvironmentVariableW(L"CASELOOM_FAKE_MSINFO_HANG", pid_file.c_str());
    const short_tool_limit limit(1500);
    test_support::process_start_probe probe(true);
    collection_test::package_recorder package(true);
    std::optional<exceptions::error> timed_out;
    {
        const test_support::background_call report(
            [&] { timed_out = test_support::caught<exceptions::error>([] { ms_info_report(); }); });
        ASSERT_TRUE(probe.wait_entered(20000));
        // A bound, not a speed: the start is let go only after this.
        EXPECT_TRUE(report.finished_within(20000)) << "the report waited for the stalled start";
        probe.release();
    }
    SetEnvironmentVariableW(L"CASELOOM_FAKE_MSINFO_HANG", nullptr);
    ASSERT_TRUE(timed_out);
    EXPECT_EQ(timed_out->code(), ERROR_TIMEOUT);
    EXPECT_TRUE(package.files().empty());
    ASSERT_TRUE(probe.wait_returned(20000));
    const std::vector<test_support::probed_process> created = probe.created();
    ASSERT_EQ(created.size(), 1u);
    EXPECT_TRUE(created[0].ended(20000)) << "the late tool runs";
    EXPECT_EQ(created[0].exit_code(), static_cast<DWORD>(ERROR_TIMEOUT));
    EXPECT_EQ(test_support::read_shared(pid_file), "") << "the late tool ran";
}

} // namespace
} // namespace zel::support_fwk::health
