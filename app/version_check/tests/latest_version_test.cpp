// The latest-version check: reading the version list, and downloading it from the stand-in
// (skipped without CASELOOM_TEST_HTTP_PORT; submission_service_check sets it).
#include "app/submission/internet_get.h"
#include "app/submission/tests/stand_in_address.h"
#include "app/version_check/latest_version.h"
#include "framework/core/files/file_content.h"
#include "framework/core/files/temp_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include <windows.h>
#include <wininet.h>

namespace {

// A unique path in the temporary directory whose file is deleted when the object leaves scope, so
// a test that stops early at a failed ASSERT still removes it.
class temp_file {
public:
    temp_file() : path_(zel::files::make_unique_temp_name(zel::files::get_temp_directory())) {}
    ~temp_file() { zel::files::delete_file(path_); }
    const std::wstring& path() const { return path_; }

private:
    std::wstring path_;
};

// Packs a version so that plain integer order is version order: 8 bits each for major and minor,
// 16 for build. 21.5.2411 becomes 0x1505096B. Minor must stay below 256 and build below 65536, or
// their bits run into the field above.
constexpr uint32_t packed(uint32_t major, uint32_t minor, uint32_t build) {
    return ((major << 8 | minor) << 16) | build;
}

// The Velmora entry comes second and mixes letter case in its tags and attribute name, so reading
// it means passing over the first product and ignoring case in the markup.
const char* const velmora_21_5_2411 =
    "<Products><Product name=\"OstrelConsumer\"><Version><Major>1</Major><Minor>1</Minor><Build>1</Build></Version>"
    "</Product><Product NAME=\"VelmoraConsumer\"><VERSION><major>21</major><Minor>5</Minor><Build>2411</Build>"
    "</VERSION></Product></Products>";

TEST(LatestVersion, ReadsTheEntryOfTheEdition) {
    struct row {
        const char* name;
        const char* document;
        int32_t edition;
        uint32_t installed;
        bool found;
        // Compared only when found is true; the other rows leave it false.
        bool out_of_date;
    };
    // Letter case counts in the product name's value, unlike in the markup around it. In the
    // empty-numbers row 2.0.0 packs to 0x02000000, exactly one above the installed 1.255.65535
    // (0x01FFFFFF), so any wrong carry between the fields would show. The unknown version
    // 0xFFFFFFFF is the largest uint32_t and must not count as out of date.
    const row rows[] = {
        {"older installed", velmora_21_5_2411, 1, packed(21, 5, 2400), true, true},
        {"newer installed", velmora_21_5_2411, 22, packed(21, 6, 0), true, false},
        {"same version", velmora_21_5_2411, 3, packed(21, 5, 2411), true, false},
        {"version unknown passes", velmora_21_5_2411, 1, 0xFFFFFFFFu, true, false},
        {"other line", velmora_21_5_2411, 15, packed(0, 0, 1), true, true},
        {"edition outside the table", velmora_21_5_2411, 4, packed(1, 0, 0), false, false},
        {"no line for the edition", velmora_21_5_2411, 17, packed(1, 0, 0), false, false},
        {"name in other letter case",
         "<Products><Product name=\"velmoraconsumer\"><Version><Major>99</Major><Minor>0</Minor><Build>0</Build>"
         "</Version></Product></Products>",
         1, packed(1, 0, 0), false, false},
        {"Build missing",
         "<Products><Product name=\"VelmoraConsumer\"><Version><Major>99</Major><Minor>0</Minor></Version></Product>"
         "</Products>",
         1, packed(1, 0, 0), false, false},
        {"empty numbers count as 0",
         "<Products><Product name=\"VelmoraBusiness\"><Version><Major>2</Major><Minor/><Build></Build></Version>"
         "</Product></Products>",
         14, packed(1, 255, 65535), true, true},
        {"not XML", "this is not a version list", 1, packed(1, 0, 0), false, false},
    };
    for (const row& r : rows) {
        temp_file file;
        // The length leaves out the terminating zero, so the file holds the document's text alone.
        zel::files::set_file_content(file.path(), r.document, std::strlen(r.document));
        zel::app::latest_version_info info;
        // ASSERT ends the whole test at the first wrong row, and r.name tells which one it was.
        ASSERT_EQ(zel::app::read_latest_version(file.path(), r.edition, r.installed, info), r.found) << r.name;
        if (r.found) {
            EXPECT_EQ(info.installed < info.latest, r.out_of_date) << r.name;
        }
    }
}

TEST(LatestVersion, VersionTexts) {
    temp_file file;
    zel::files::set_file_content(file.path(), velmora_21_5_2411, std::strlen(velmora_21_5_2411));
    zel::app::latest_version_info info;
    ASSERT_TRUE(zel::app::read_latest_version(file.path(), 1, packed(21, 5, 2400), info));
    EXPECT_EQ(info.latest_text, L"21.5.2411");
    EXPECT_EQ(info.latest, packed(21, 5, 2411));
    EXPECT_EQ(info.installed_text, L"21.5.2400");
    // Two special forms: all ones gives -1 in each part, and 0x80010005, which the layout of
    // packed() would split into 128.1.5, gives 1.0.5.
    EXPECT_EQ(zel::app::installed_version_text(0xFFFFFFFFu), L"-1.-1.-1");
    EXPECT_EQ(zel::app::installed_version_text(0x80010005u), L"1.0.5");
}

TEST(LatestVersion, UnreachableListFailsTheCheck) {
    // The variable stays set for the rest of the process, so each test that calls
    // check_latest_version sets it first. This one counts on nothing listening at that loopback
    // port.
    SetEnvironmentVariableW(L"CASELOOM_VERSION_URL", L"http://127.0.0.1:9/version.xml");
    const zel::app::version_check_outcome outcome = zel::app::check_latest_version();
    EXPECT_EQ(outcome.result, zel::app::version_check_result::download_failed);
    EXPECT_NE(outcome.download_error, 0u);
    EXPECT_FALSE(outcome.passed());
}

class VersionServer : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping here also keeps the test body from running, so the bodies can rely on a
        // non-empty base_.
        base_ = submission_test::stand_in_http_base();
        if (base_.empty()) {
            GTEST_SKIP() << "no stand-in version server (run through submission_service_check)";
        }
    }

    // The body goes through a temporary file because read_latest_version takes a path. Returns
    // whether the edition's entry was read.
    bool fetch(const std::wstring& name, int32_t edition, uint32_t installed, zel::app::latest_version_info& info) {
        temp_file file;
        std::string body;
        // EXPECT, because the bare return inside ASSERT does not compile in a function that
        // returns bool.
        EXPECT_EQ(zel::app::internet_get(base_ + L"/version/" + name + L".xml", {}, body), 0u);
        zel::files::set_file_content(file.path(), body.data(), body.size());
        return zel::app::read_latest_version(file.path(), edition, installed, info);
    }

    std::wstring base_;
};

TEST_F(VersionServer, ServedLists) {
    zel::app::latest_version_info info;
    // info is reused, so each comparison has to follow its own fetch directly.
    EXPECT_TRUE(fetch(L"newer", 1, packed(23, 10, 6086), info));
    EXPECT_LT(info.installed, info.latest);
    EXPECT_TRUE(fetch(L"older", 1, packed(23, 10, 6086), info));
    EXPECT_GE(info.installed, info.latest);
    EXPECT_FALSE(fetch(L"nobuild", 1, packed(1, 0, 0), info));
    EXPECT_FALSE(fetch(L"lettercase", 1, packed(1, 0, 0), info));
    // A 404 still delivers a body, which is no version list.
    EXPECT_FALSE(fetch(L"missing", 1, packed(1, 0, 0), info));
}

TEST_F(VersionServer, CheckWithoutInstalledProductCannotRead) {
    SetEnvironmentVariableW(L"CASELOOM_VERSION_URL", (base_ + L"/version.xml").c_str());
    const zel::app::version_check_outcome outcome = zel::app::check_latest_version();
    // Error 0 beside list_unreadable places the failure after the download, in the reading.
    EXPECT_EQ(outcome.download_error, 0u);
    // No product in the test prefix: no edition, so no line matches.
    EXPECT_EQ(outcome.result, zel::app::version_check_result::list_unreadable);
}

// The server holds its answer far longer than the receive time-out, which ends the download: Wine's
// WinINet names a time-out that ends the wait for the answer's headers the time-out or, on a loaded
// machine, an aborted connection.
TEST_F(VersionServer, SilentServerIsLeftAfterTheReceiveTimeOut) {
    SetEnvironmentVariableW(L"CASELOOM_VERSION_URL", (base_ + L"/version/slow.xml").c_str());
    const zel::app::version_check_outcome outcome = zel::app::check_latest_version();
    EXPECT_EQ(outcome.result, zel::app::version_check_result::download_failed);
    // The result alone would not tell a time-out from a refused connection, so the code is checked
    // too.
    EXPECT_TRUE(outcome.download_error == ERROR_INTERNET_TIMEOUT ||
                outcome.download_error == ERROR_INTERNET_CONNECTION_ABORTED)
        << outcome.download_error;
}

} // namespace
