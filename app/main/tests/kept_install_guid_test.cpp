// The product's install GUID while its nimbrel.ini refuses it: kept in Support.ini, so that every
// run (a process of its own each, run here as children) uses the same one, stores it once the file
// takes it, and support.log says once why it was not stored and whether Support.ini keeps it.
#include "app/main/kept_install_guid.h"
#include "app/main/support_ini.h"

#include "framework/core/files/directories.h"
#include "framework/core/files/path_text.h"
#include "framework/core/ini/ini_one_shot.h"
#include "framework/core/tests/child_process.h"
#include "framework/core/tests/temp_test_file.h"
#include "framework/product/nimbrel/install_guid.h"
#include "framework/product/nimbrel/nimbrel_files.h"
#include "support/collection/tests/log/support_log_capture.h"
#include "testing/hang_bound.h"

#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>

#include <windows.h>

namespace {

// The product the children ask for, named by the parent.
constexpr wchar_t product_variable[] = L"CASELOOM_TEST_KEPT_GUID_PRODUCT";

// A child run: installs the keeper as the program does and reports the product's GUID, a line
// break, and what support.log says.
TEST(KeptInstallGuidChild, ReportsTheProductsGuid) {
    const std::optional<std::wstring> report = zel::test_support::child_report_path();
    if (!report) {
        GTEST_SKIP() << "runs only as a child";
    }
    wchar_t product[128] = {};
    ASSERT_NE(GetEnvironmentVariableW(product_variable, product, 128), 0u);
    const collection_test::support_log_capture log;
    zel::app::keep_unstored_install_guids();
    const std::wstring guid = zel::nimbrel::get_install_GUID(product);
    ASSERT_TRUE(zel::test_support::write_file(*report, std::string(guid.begin(), guid.end()) + "\n" + log.text()));
}

// A product of the tests whose nimbrel.ini holds no GUID and is read-only; removed afterwards with
// its key in Support.ini.
class refusing_product {
public:
    explicit refusing_product(const wchar_t* name)
        : id(std::wstring(name) + std::to_wstring(GetCurrentProcessId())),
          ini(zel::nimbrel::get_product_nimbrel_ini_path(id)),
          key(id + L".install_guid") {
        EXPECT_TRUE(zel::files::create_directories(zel::files::get_parent_directory(ini))) << GetLastError();
        EXPECT_TRUE(zel::test_support::write_file(ini, "[" + std::string(id.begin(), id.end()) + "]\r\nproduct-dir=x\r\n"));
        EXPECT_TRUE(SetFileAttributesW(ini.c_str(), FILE_ATTRIBUTE_READONLY));
        SetEnvironmentVariableW(product_variable, id.c_str());
    }
    ~refusing_product() {
        SetFileAttributesW(ini.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(ini.c_str());
        RemoveDirectoryW(zel::files::get_parent_directory(ini).c_str());
        const zel::app::support_ini_turn turn;
        WritePrivateProfileStringW(L"Common", key.c_str(), nullptr, zel::app::support_ini_path().c_str());
        SetEnvironmentVariableW(product_variable, nullptr);
    }
    refusing_product(const refusing_product&) = delete;
    refusing_product& operator=(const refusing_product&) = delete;

    const std::wstring id;
    const std::wstring ini;
    const std::wstring key;
};

struct child_run {
    std::string guid;
    std::string log;
};

child_run run_child() {
    // A run reads one file and writes two: a native machine needs well under a second.
    const std::string report = zel::test_support::child_test_report(
        L"KeptInstallGuidChild.*", L"kept_guid_" + std::to_wstring(GetCurrentProcessId()) + L".report",
        zel::test_support::hang_bound_ms(30000));
    const std::size_t end = report.find('\n');
    EXPECT_NE(end, std::string::npos) << report;
    return {report.substr(0, end), end == std::string::npos ? std::string() : report.substr(end + 1)};
}

bool is_guid_text(const std::string& text) {
    return std::regex_match(text, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"));
}

std::string narrow(const std::wstring& text) {
    return std::string(text.begin(), text.end());
}

TEST(KeptInstallGuid, EveryRunUsesTheOneKeptAndTheFileTakesItOnceItCan) {
    const refusing_product product(L"caseloom-kept-");
    const child_run refused = run_child();
    ASSERT_TRUE(is_guid_text(refused.guid)) << refused.guid;
    EXPECT_EQ(narrow(zel::app::read_support_string(product.key.c_str())), refused.guid);
    EXPECT_NE(refused.log.find("The product's install GUID could not be stored in \"" + narrow(product.ini) +
                               "\" (code 5): Support.ini keeps the one this tool made, and every run takes it from "
                               "there"),
              std::string::npos)
        << refused.log;

    EXPECT_EQ(run_child().guid, refused.guid) << "the next run, refused again";

    ASSERT_TRUE(SetFileAttributesW(product.ini.c_str(), FILE_ATTRIBUTE_NORMAL));
    const child_run taken = run_child();
    EXPECT_EQ(taken.guid, refused.guid) << "the run whose file takes it";
    EXPECT_EQ(narrow(zel::ini::read_string(product.ini, product.id, L"install_guid", L"")), refused.guid);
    EXPECT_EQ(taken.log, "");
}

// Support.ini cannot keep it either (read-only): each run has a GUID of its own, and support.log
// says so.
TEST(KeptInstallGuid, ARunWhoseSettingsCannotKeepItSaysSo) {
    const refusing_product product(L"caseloom-unkept-");
    const std::wstring& settings = zel::app::support_ini_path();
    const bool existed = zel::test_support::file_exists(settings);
    if (!existed) {
        ASSERT_TRUE(zel::test_support::write_file(settings, "[Common]\r\n"));
    }
    const std::string saved = zel::test_support::read_shared(settings);
    ASSERT_TRUE(SetFileAttributesW(settings.c_str(), FILE_ATTRIBUTE_READONLY));
    const child_run run = run_child();
    SetFileAttributesW(settings.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!existed) {
        DeleteFileW(settings.c_str());
    }
    EXPECT_TRUE(is_guid_text(run.guid)) << run.guid;
    EXPECT_NE(run.log.find("The product's install GUID could not be stored in \"" + narrow(product.ini) +
                           "\" (code 5), nor kept in Support.ini (code 5): each run makes one of its own"),
              std::string::npos)
        << run.log;
    EXPECT_EQ(zel::test_support::read_shared(settings), saved);
}

// A kept value that is no GUID as the tool makes them is not taken.
TEST(KeptInstallGuid, OnlyAGuidIsTakenFromTheSettings) {
    const std::wstring key = L"caseloom-shapes-" + std::to_wstring(GetCurrentProcessId());
    for (const wchar_t* text : {L"", L"not-a-guid", L"0F0E0D0C-0B0A-4908-8706-050403020100",
                                L"0f0e0d0c-0b0a-4908-8706-0504030201", L"0f0e0d0c-0b0a-4908-8706-050403020100x"}) {
        ASSERT_TRUE(zel::app::write_support_string((key + L".install_guid").c_str(), text));
        EXPECT_EQ(zel::app::detail::kept_install_guid(key), L"") << testing::PrintToString(std::wstring(text));
    }
    ASSERT_TRUE(zel::app::write_support_string((key + L".install_guid").c_str(), L"0f0e0d0c-0b0a-4908-8706-050403020100"));
    EXPECT_EQ(zel::app::detail::kept_install_guid(key), L"0f0e0d0c-0b0a-4908-8706-050403020100");
    const zel::app::support_ini_turn turn;
    WritePrivateProfileStringW(L"Common", (key + L".install_guid").c_str(), nullptr,
                               zel::app::support_ini_path().c_str());
}

} // namespace
