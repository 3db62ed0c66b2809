// "Support.ini": where it lies and how its keys read back.
#include "app/main/latest_package.h"
#include "app/main/support_ini.h"

#include "support/collection/log/support_log.h"
#include "support/collection/tests/log/support_log_capture.h"

#include "framework/core/files/directories.h"
#include "framework/core/tests/child_process.h"
#include "framework/core/tests/temp_test_file.h"
#include "framework/core/text/nocase.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <iterator>
#include <string>
#include <windows.h>

namespace {

TEST(SupportIni, PathInFolderOrCurrentFolder) {
    EXPECT_EQ(zel::app::support_ini_path_in(L"C:\\Users\\me\\AppData\\Local"),
              L"C:\\Users\\me\\AppData\\Local\\Support.ini");
    EXPECT_EQ(zel::app::support_ini_path_in(L""), L".\\Support.ini");
}

TEST(SupportIni, ProcessPathIsInLocalApplicationData) {
    wchar_t expected[MAX_PATH] = {};
    ASSERT_NE(GetEnvironmentVariableW(L"LOCALAPPDATA", expected, MAX_PATH), 0u);
    EXPECT_EQ(zel::nocase::compare(zel::app::support_ini_path(), std::wstring(expected) + L"\\Support.ini"), 0);
}

TEST(SupportIni, KeysReadBackAndDefaults) {
    // A key of this process only, so parallel runs keep apart.
    const std::wstring key = L"TestKey" + std::to_wstring(GetCurrentProcessId());
    EXPECT_EQ(zel::app::read_support_string(key.c_str()), L"");
    EXPECT_EQ(zel::app::read_support_int(key.c_str(), 7), 7);
    ASSERT_TRUE(zel::app::write_support_string(key.c_str(), L"0"));
    EXPECT_EQ(zel::app::read_support_int(key.c_str(), 7), 0);
    ASSERT_TRUE(zel::app::write_support_string(key.c_str(), L"C:\\x\\20240303_0905_AB12Z_42.zip"));
    EXPECT_EQ(zel::app::read_support_string(key.c_str()), L"C:\\x\\20240303_0905_AB12Z_42.zip");
    WritePrivateProfileStringW(L"Common", key.c_str(), nullptr, zel::app::support_ini_path().c_str());
}

std::string utf16_le(const std::wstring& text) {
    return "\xFF\xFE" + std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
}

// A Support.ini the user made read-only keeps its bytes and its attribute: no key is written, an
// older ANSI file is not converted either (Wine's rename would replace it), support.log names the
// key, and "AutoSend=0" still reads as such. The same file writable takes the key.
TEST(SupportIni, ReadOnlyFileIsNeverWritten) {
    const std::wstring& path = zel::app::support_ini_path();
    const bool existed = zel::test_support::file_exists(path);
    const std::string saved = zel::test_support::read_shared(path);
    const std::wstring log_folder =
        zel::test_support::temp_path() + L"support_ini_read_only_log_" + std::to_wstring(GetCurrentProcessId());
    ASSERT_TRUE(zel::files::create_directories(log_folder));
    zel::support_fwk::set_support_log_folder(log_folder);
    const std::wstring log_path = log_folder + L"\\support.log";
    const struct {
        const char* label;
        std::string bytes;
        bool read_only;
    } rows[] = {
        {"ANSI, read-only", "[Common]\r\nAutoSend=0\r\n", true},
        {"UTF-16LE, read-only", utf16_le(L"[Common]\r\nAutoSend=0\r\n"), true},
        {"ANSI, writable", "[Common]\r\nAutoSend=0\r\n", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        {
            const zel::app::support_ini_turn turn;
            SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            ASSERT_TRUE(zel::test_support::write_file(path, row.bytes));
            if (row.read_only) {
                ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
            }
        }
        const std::string log_before = zel::test_support::read_shared(log_path);
        const bool written = zel::app::write_support_string(L"LatestPackage", L"C:\\x\\20240303_0905_AB12Z_42.zip");
        const DWORD error = GetLastError();
        const std::string logged = zel::test_support::read_shared(log_path).substr(log_before.size());
        EXPECT_EQ(zel::app::read_support_int(L"AutoSend", 1), 0);
        const DWORD attributes = GetFileAttributesW(path.c_str());
        if (row.read_only) {
            EXPECT_FALSE(written);
            EXPECT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
            EXPECT_EQ(zel::test_support::read_shared(path), row.bytes);
            EXPECT_NE(attributes & FILE_ATTRIBUTE_READONLY, 0u);
            EXPECT_NE(logged.find("Support.ini is read-only: LatestPackage is not written to it"), std::string::npos)
                << logged;
        } else {
            EXPECT_TRUE(written);
            EXPECT_EQ(zel::app::read_support_string(L"LatestPackage"), L"C:\\x\\20240303_0905_AB12Z_42.zip");
            EXPECT_EQ(attributes & FILE_ATTRIBUTE_READONLY, 0u);
        }
    }

    zel::support_fwk::set_support_log_folder(L"");
    DeleteFileW(log_path.c_str());
    RemoveDirectoryW(log_folder.c_str());
    const zel::app::support_ini_turn turn;
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (existed) {
        ASSERT_TRUE(zel::test_support::write_file(path, saved));
    } else {
        DeleteFileW(path.c_str());
    }
}

// A Support.ini that may have lost lines (a cut or damaged write) takes the key of every one of
// the tool's writers (the window's address, the analytics' client id, the Options dialog's boxes,
// the latest package and whether it was sent), never refused: written whole, it then states each
// choice as the tool took it (off where it did not state it) with the writer's own key as written,
// so no later run reads the defaults in place of the user's lost settings; support.log says so in
// one line. Its sound neighbour, "AutoSend=0" behind the UTF-8 mark, takes the keys as ever.
TEST(SupportIni, FileThatMayHaveLostLinesTakesEveryWritersKeyAndStatesItsChoices) {
    const std::wstring& path = zel::app::support_ini_path();
    const bool existed = zel::test_support::file_exists(path);
    const std::string saved = zel::test_support::read_shared(path);
    const std::wstring log_folder =
        zel::test_support::temp_path() + L"support_ini_lost_lines_log_" + std::to_wstring(GetCurrentProcessId());
    ASSERT_TRUE(zel::files::create_directories(log_folder));
    zel::support_fwk::set_support_log_folder(log_folder);
    const std::wstring log_path = log_folder + L"\\support.log";
    using choice_values = std::array<int, std::size(zel::app::support_choices)>;
    const struct {
        const char* label;
        std::string bytes;
        bool lost_lines;
        choice_values taken;  // SystemInfo, SystemLog, Minidumps, Fulldupms, AutoSend
    } files[] = {
        {"null bytes, then ANSI AutoSend=0", std::string(64, '\0') + "[Common]\r\nAutoSend=0\r\n", true,
         {0, 0, 0, 0, 0}},
        {"UTF-16LE, cut inside its last line", utf16_le(L"[Common]\r\nSystemInfo=1\r\nAutoS"), true, {1, 0, 0, 0, 0}},
        {"the UTF-16LE mark alone", "\xFF\xFE", true, {0, 0, 0, 0, 0}},
        {"the UTF-8 mark alone", "\xEF\xBB\xBF", true, {0, 0, 0, 0, 0}},
        {"UTF-8 mark, AutoSend=0", "\xEF\xBB\xBF[Common]\r\nAutoSend=0\r\n", false, {1, 1, 1, 0, 0}},
    };
    const std::wstring package = L"C:\\x\\20240303_0905_AB12Z_42.zip";
    const struct {
        const char* label;
        std::function<bool()> write;
        const wchar_t* key;
        const wchar_t* value;
    } writers[] = {
        {"Email", [] { return zel::app::write_support_string(L"Email", L"user@example.com"); }, L"Email",
         L"user@example.com"},
        {"GUID", [] { return zel::app::write_support_string(L"GUID", L"12345"); }, L"GUID", L"12345"},
        {"SystemInfo", [] { return zel::app::write_support_string(L"SystemInfo", L"0"); }, L"SystemInfo", L"0"},
        {"SystemLog", [] { return zel::app::write_support_string(L"SystemLog", L"1"); }, L"SystemLog", L"1"},
        {"Minidumps", [] { return zel::app::write_support_string(L"Minidumps", L"0"); }, L"Minidumps", L"0"},
        {"Fulldupms", [] { return zel::app::write_support_string(L"Fulldupms", L"1"); }, L"Fulldupms", L"1"},
        {"AutoSend", [] { return zel::app::write_support_string(L"AutoSend", L"1"); }, L"AutoSend", L"1"},
        {"LatestPackage and UnsentPackage", [&package] { return zel::app::record_latest_package(package, false); },
         L"LatestPackage", package.c_str()},
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file.label);
        for (const auto& writer : writers) {
            SCOPED_TRACE(writer.label);
            {
                const zel::app::support_ini_turn turn;
                ASSERT_TRUE(zel::test_support::write_file(path, file.bytes));
            }
            const zel::app::support_ini_reading before = zel::app::read_support_settings();
            const std::string log_before = zel::test_support::read_shared(log_path);
            ASSERT_TRUE(writer.write()) << GetLastError();
            const std::string logged = zel::test_support::read_shared(log_path).substr(log_before.size());
            const zel::app::support_ini_reading written = zel::app::read_support_settings();
            EXPECT_EQ(written.doubt, zel::app::support_ini_doubt::none);
            EXPECT_EQ(written.text(writer.key), writer.value);
            for (std::size_t i = 0; i < file.taken.size(); ++i) {
                const zel::app::support_choice& choice = zel::app::support_choices[i];
                SCOPED_TRACE(testing::PrintToString(std::wstring(choice.key)));
                if (std::wstring(choice.key) != writer.key) {
                    EXPECT_EQ(written.choice(choice), file.taken[i]);
                }
                EXPECT_EQ(written.stated(choice.key).has_value(), file.lost_lines || before.stated(choice.key) ||
                                                                      std::wstring(choice.key) == writer.key);
            }
            const std::size_t said = logged.find("it is written whole with ");
            EXPECT_EQ(said != std::string::npos, file.lost_lines) << logged;
            EXPECT_EQ(logged.find("it is written whole with ", said + 1), std::string::npos) << logged;
        }
    }

    zel::support_fwk::set_support_log_folder(L"");
    DeleteFileW(log_path.c_str());
    RemoveDirectoryW(log_folder.c_str());
    const zel::app::support_ini_turn turn;
    if (existed) {
        ASSERT_TRUE(zel::test_support::write_file(path, saved));
    } else {
        DeleteFileW(path.c_str());
    }
}

// As a user without rights (a Linux user of its own, see without_rights_folder), whose Support.ini
// is a file of another account that the user may read but not write, in Local AppData, which the
// user may write (where Wine's rename would replace it, its owner and rights lost): no key is
// written, the file keeps its bytes, support.log names each key, and "AutoSend=0" holds.
TEST(SupportIni, AFileTheUserMayNotWriteIsNeverWritten) {
    if (!zel::test_support::without_rights_folder()) {
        GTEST_SKIP() << "runs only as a user without rights";
    }
    const std::wstring& path = zel::app::support_ini_path();
    const std::string before = zel::test_support::read_shared(path);
    ASSERT_FALSE(before.empty()) << "the fixture's file";
    EXPECT_EQ(GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_READONLY, 0u) << "the attribute does not show it";
    const collection_test::support_log_capture log;
    EXPECT_FALSE(zel::app::write_support_string(L"LatestPackage", L"C:\\x\\20240303_0905_AB12Z_42.zip"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(zel::app::write_support_string_or_log(L"Email", L"someone@example.com"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    const std::string logged = log.text();
    for (const char* key : {"LatestPackage", "Email"}) {
        EXPECT_NE(logged.find(std::string("Support.ini may not be written by this user: ") + key +
                              " is not written to it"),
                  std::string::npos)
            << key << "\n" << logged;
    }
    EXPECT_NE(logged.find("Email could not be written to Support.ini (code 5)"), std::string::npos) << logged;
    EXPECT_EQ(zel::test_support::read_shared(path), before);
    EXPECT_EQ(zel::app::read_support_int(L"AutoSend", 1), 0);
}

} // namespace
