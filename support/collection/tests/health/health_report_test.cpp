// health_report_test.cpp: the health reports' texts byte for byte, the capture of a tool's
// output, a tool that never ends, and the jobs' files in the package.
#include "support/collection/health/health_jobs.h"
#include "support/collection/health/health_report.h"

#include "framework/core/tests/caught_exception.h"
#include "framework/core/tests/log_test_support.h"
#include "framework/core/tests/process_start_probe.h"
#include "framework/core/tests/temp_test_file.h"
#include "support/collection/tests/package_recorder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace zel::support_fwk::health {
namespace {

// The UTF-8 byte order mark is three bytes long, which is why the package test below compares
// substr(0, 3) with it.
const std::string bom = "\xEF\xBB\xBF";

// Takes the full path of the running test and swaps only the file name, so command_child.exe has
// to lie in the same folder as the test program; the current directory plays no part.
std::wstring child_program() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::filesystem::path(path).replace_filename(L"command_child.exe").wstring();
}

// Fills a row by hand, so the paths need not exist on disk. The platform is a bare number so that
// a value without a name, such as 77, can be passed too; an empty digest stands for a file that
// was not hashed.
listed_file entry(const wchar_t* path, uint64_t size, files::file_version version, uint32_t platform,
                  std::vector<uint8_t> digest = {}) {
    listed_file file;
    file.entry.path = path;
    file.entry.size = size;
    file.entry.version = version;
    file.entry.platform = environment::platform{platform};
    file.digest = std::move(digest);
    return file;
}

TEST(HealthReportTest, FileListLines) {
    // 32 bytes make 64 hex digits in the report, in lower case and without separators.
    const std::vector<uint8_t> digest(32, 0xAB);
    std::string digest_hex;
    for (int i = 0; i < 32; ++i) {
        digest_hex += "ab";
    }
    // Empty fields at the end of a line are dropped, but those before a filled one stay: the
    // manifest has no version and no platform, so its digest follows "412;;;". CORE.DLL has the
    // same values as app.dll yet loses the platform, because of its capitals. UINT64_MAX as the
    // size prints as -1, and the platform 77 prints nothing.
    const std::string report = render_file_list({
        entry(L"C:\\p\\readme.txt", 10, {}, 0),
        entry(L"C:\\p\\app.dll", 2048, {1, 2, 3, 4}, 2),
        entry(L"C:\\p\\CORE.DLL", 2048, {1, 2, 3, 4}, 2),
        entry(L"C:\\p\\gone.exe", UINT64_MAX, {}, 0),
        entry(L"C:\\p\\app.manifest", 412, {}, 0, digest),
        entry(L"C:\\p\\odd.exe", 5, {}, 77),
    }).str();
    // The line end stands between rows, not after each: the last row stops at "odd.exe;5".
    EXPECT_EQ(report, bom + "C:\\p\\readme.txt;10\r\n"
                            "C:\\p\\app.dll;2048;1.2.3.4;x64\r\n"
                            "C:\\p\\CORE.DLL;2048;1.2.3.4\r\n"
                            "C:\\p\\gone.exe;-1\r\n"
                            "C:\\p\\app.manifest;412;;;" +
                        digest_hex + "\r\nC:\\p\\odd.exe;5");
}

TEST(HealthReportTest, ProcessAndServiceLists) {
    sys::process_info unnamed;
    // A process without an image name is left out together with its line end. Two of them leave
    // the bare mark, and one between two named processes leaves no blank line.
    EXPECT_EQ(render_process_list({unnamed, unnamed}).str(), bom);
    sys::process_info named;
    named.image_file_name = L"\\Device\\HarddiskVolume3\\Windows\\explorer.exe";
    EXPECT_EQ(render_process_list({named, unnamed, named}).str(),
              bom + "\\Device\\HarddiskVolume3\\Windows\\explorer.exe\r\n\\Device\\HarddiskVolume3\\Windows\\explorer.exe");
    EXPECT_EQ(render_service_list({{L"Dhcp", 4}, {L"Spooler", 1}}).str(), bom + "Dhcp: 4\r\nSpooler: 1");
    // Raw output gets no mark and keeps its last line end, unlike the lists above.
    EXPECT_EQ(render_raw_output({'a', '\r', '\n'}).str(), "a\r\n");
}

TEST(HealthReportTest, CapturedOutputLosesOneLineEndAtEachEnd) {
    const std::vector<uint8_t> output = run_and_capture(child_program(), L"crlf");
    // The expected text still ends with a line end: the capture takes off a single one there, not
    // all of them.
    EXPECT_EQ(std::string(output.begin(), output.end()), "line\r\n");
    const auto missing = test_support::caught<exceptions::error>(
        [] { run_and_capture(L"%NoSuchVariableForCaseloom%\\tool.exe", L""); });
    ASSERT_TRUE(missing);
    // 203 is ERROR_ENVVAR_NOT_FOUND: the undefined variable in the program's path is reported as
    // such, not as a missing file.
    EXPECT_EQ(missing->code(), 203);
}

// What a tool that failed printed is no report: the job ends with the tool's code in its error.
TEST(HealthReportTest, ToolThatFailsGivesNoOutput) {
    const auto failed = test_support::caught<exceptions::error>([] { run_and_capture(child_program(), L"print 10 3"); });
    ASSERT_TRUE(failed);
    // The error's code is the same fixed value for a failed tool; the tool's own exit code, 3
    // here, is found in the message text.
    EXPECT_EQ(failed->code(), ERROR_PROCESS_ABORTED);
    EXPECT_NE(std::string(failed->what()).find("The program ended with code 3 (0x00000003): "), std::string::npos)
        << failed->what();
}

TEST(HealthReportTest, ToolThatNeverEndsIsEndedAndWritesNoReport) {
    test_support::temp_folder folder;
    const DWORD saved = get_tool_time_limit();
    set_tool_time_limit(1500);
    const std::wstring pid_file = folder.file(L"pid.txt");
    // Has to exist before the run below, or it would miss the creation of the child.
    const test_support::process_start_probe starts(false);
    // The quotes keep a temporary path with blanks together as one argument.
    const auto timed_out = test_support::caught<exceptions::error>(
        [&] { run_and_capture(child_program(), L"hang \"" + pid_file + L"\""); });
    // The limit outlives this test, so it is put back before the first ASSERT, which would leave
    // the function at once and let later tests run with 1500 ms.
    set_tool_time_limit(saved);
    ASSERT_TRUE(timed_out);
    EXPECT_EQ(timed_out->code(), ERROR_TIMEOUT);
    // The limit counts from before the start: under load it can strike before the tool has
    // written its id, or while it is still being created. The tool comes from its creation.
    ASSERT_TRUE(starts.wait_returned(60000));
    const std::vector<test_support::probed_process> started = starts.created();
    ASSERT_EQ(started.size(), 1u);
    EXPECT_TRUE(started[0].ended(5000)) << "the tool still runs";
    // Empty when the limit struck before the child wrote its id. The check by id is then skipped,
    // and the one above through the probe has to suffice.
    const std::string pid = test_support::read_shared(pid_file);
    if (!pid.empty()) {
        const win::unique_handle process(OpenProcess(SYNCHRONIZE, FALSE, std::stoul(pid)));
        // A process that can no longer be opened by its id counts as ended; one that opens must
        // end within the bound.
        EXPECT_TRUE(!process || WaitForSingleObject(process.get(), test_support::hang_bound_ms(5000)) == WAIT_OBJECT_0)
            << "the tool still runs";
    }
}

TEST(HealthReportTest, JobsPackTheirReportsUnderHealth) {
    collection_test::package_recorder package(true);
    for (const health_job job : {health_job::processesReport, health_job::servicesReport, health_job::driversReport,
                                 health_job::ipConfigReport, health_job::netStatReport}) {
        EXPECT_TRUE(run_health_job(job));
    }
    std::map<std::wstring, std::string> reports;
    for (const auto& file : package.files()) {
        reports[file.archive_name] = file.content;
        EXPECT_EQ(GetFileAttributesW(file.source.c_str()), INVALID_FILE_ATTRIBUTES) << "the temporary file is deleted";
    }
    // The map is keyed by archive name, so two files packed under one name would fold into one
    // entry and miss the count of five.
    ASSERT_EQ(reports.size(), 5u);
    for (const wchar_t* name : {L"health\\ProcessList.txt", L"health\\ServiceList.txt", L"health\\DriverList.txt"}) {
        // A name missing from the map gives an empty text here, which then fails the comparison
        // with the mark.
        const std::string& text = reports[name];
        EXPECT_EQ(text.substr(0, 3), bom) << testing::PrintToString(name);
        EXPECT_FALSE(text.ends_with("\r\n")) << testing::PrintToString(name);
    }
    EXPECT_NE(reports[L"health\\ProcessList.txt"].find(".exe"), std::string::npos);
    EXPECT_NE(reports[L"health\\ServiceList.txt"].find(": "), std::string::npos);
    EXPECT_NE(reports[L"health\\IpConfig.txt"].substr(0, 3), bom) << "raw tool output";
    EXPECT_TRUE(reports.count(L"health\\NetStat.txt"));
}

// The temporary folder moved onto the small disk for one test, and back.
class temp_folder_on_small_disk {
public:
    // Both variables are moved because Windows looks at TMP before TEMP when it picks the
    // temporary folder. They belong to the whole process, so nothing else should need them while
    // this object lives.
    explicit temp_folder_on_small_disk(const std::wstring& folder) {
        for (const wchar_t* name : {L"TMP", L"TEMP"}) {
            wchar_t value[MAX_PATH] = {};
            GetEnvironmentVariableW(name, value, MAX_PATH);
            // A variable that was not set is saved as an empty text.
            saved_.emplace_back(name, value);
            SetEnvironmentVariableW(name, folder.c_str());
        }
    }
    ~temp_folder_on_small_disk() {
        for (const auto& [name, value] : saved_) {
            // Null removes the variable, so one that was unset before is unset again instead of
            // being left empty.
            SetEnvironmentVariableW(name, value.empty() ? nullptr : value.c_str());
        }
    }
    temp_folder_on_small_disk(const temp_folder_on_small_disk&) = delete;
    temp_folder_on_small_disk& operator=(const temp_folder_on_small_disk&) = delete;

private:
    // The names are string literals and outlive the object; the values are copies.
    std::vector<std::pair<const wchar_t*, std::wstring>> saved_;
};

TEST(HealthReportFullDisk, AReportWhoseWriteFailsLeavesNoTemporaryFile) {
    const std::wstring folder = test_support::small_disk_folder();
    if (folder.empty()) {
        GTEST_SKIP() << "needs a small disk (scripts/small-disk)";
    }
    const std::wstring filler = folder + L"\\filler";
    ASSERT_TRUE(test_support::fill_disk(filler));
    collection_test::package_recorder package;
    {
        // Lives only in this block, so the variables are back before the folder is checked.
        const temp_folder_on_small_disk temp(folder);
        std::ostringstream report;
        report << std::string(256 * 1024, 'r');
        EXPECT_TRUE(test_support::caught<exceptions::error>([&] { write_report(L"Big.txt", report); }));
    }
    // The filler lies in the same folder and has to go first, or the check for an empty folder
    // would find it.
    DeleteFileW(filler.c_str());
    EXPECT_TRUE(package.files().empty());
    EXPECT_TRUE(std::filesystem::is_empty(std::filesystem::path(folder))) << "a temporary file is left";
}

} // namespace
} // namespace zel::support_fwk::health
