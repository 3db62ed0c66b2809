// upload_time_test.cpp: the time of a successful upload lands in the product's settings, and a
// store that cannot be written leaves a line in "support.log".
#include "app/generation/upload_time.h"

#include "framework/core/tests/child_process.h"
#include "framework/core/tests/log_test_support.h"
#include "support/collection/tests/log/support_log_capture.h"

#include <gtest/gtest.h>

#include <string>

#include <windows.h>

namespace zel::app {
namespace {

uint64_t now() {
    FILETIME time{};
    GetSystemTimeAsFileTime(&time);
    return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

size_t count_of(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

TEST(UploadTime, IsStoredInTheSettingsFile) {
    const test_support::temp_folder folder;
    const collection_test::support_log_capture log;
    const support_fwk::AvSettings settings(folder.file(L"velmora5.ini"), L"");
    const uint64_t before = now();
    record_upload_time(settings);
    const std::wstring stored = settings.get_beta_support_last_upload();
    ASSERT_FALSE(stored.empty());
    EXPECT_GE(std::stoull(stored), before);
    EXPECT_LE(std::stoull(stored), now());
    EXPECT_EQ(log.text(), "");
}

// The next package in beta mode would add dumps already uploaded: the failure must be found in
// the log, with its code.
TEST(UploadTime, AStoreThatCannotBeWrittenIsLogged) {
    const test_support::temp_folder folder;
    const collection_test::support_log_capture log;
    record_upload_time(support_fwk::AvSettings(folder.file(L"missing\\velmora5.ini"), L""));
    record_upload_time(support_fwk::AvSettings(L"", L"")); // no store was found
    const std::string lines = log.text();
    EXPECT_EQ(count_of(lines, "Win32 error: "), 2u) << lines;
    EXPECT_EQ(count_of(lines, "Unable to store the last upload time\r\n"), 2u) << lines;
}

// As a user without rights (a Linux user of its own, see without_rights_folder): the product's
// settings file of another account, which the user may read but not write, in a folder the user
// may write (where Wine's rename would replace it, its owner and rights lost), is left as it is,
// and support.log says the time was not stored, with the refusal's code.
TEST(UploadTime, ASettingsFileTheUserMayNotWriteIsLeftAsItIs) {
    const std::optional<std::wstring> fixture = test_support::without_rights_folder();
    if (!fixture) {
        GTEST_SKIP() << "runs only as a user without rights";
    }
    const std::wstring theirs = *fixture + L"\\not-yours.ini";
    const std::string before = test_support::read_shared(theirs);
    ASSERT_FALSE(before.empty()) << "the fixture's file";
    const collection_test::support_log_capture log;
    const support_fwk::AvSettings settings(theirs, L"");
    settings.set_beta_support_last_upload(now());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    record_upload_time(settings);
    EXPECT_EQ(count_of(log.text(), "Unable to store the last upload time\r\n"), 1u) << log.text();
    EXPECT_EQ(test_support::read_shared(theirs), before);
}

} // namespace
} // namespace zel::app
