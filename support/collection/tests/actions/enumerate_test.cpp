// enumerate_test.cpp: file listings ("filelist.txt") and registry exports (".reg" from reg.exe)
// with their archive names, views and failures.
#include "support/collection/actions/enumerate.h"

#include "framework/core/handles/handle.h"
#include "framework/core/registry/registry.h"
#include "framework/core/registry/registry_key.h"
#include "framework/core/tests/caught_exception.h"
#include "framework/core/tests/child_process.h"
#include "framework/core/tests/files/scoped_environment.h"
#include "framework/core/tests/log_test_support.h"
#include "testing/hang_bound.h"
#include "framework/core/text/utf8.h"
#include "support/collection/jobs/protection_check.h"
#include "support/collection/registry_turns.h"
#include "support/collection/report/report_folder.h"
#include "support/collection/script/script_environment.h"
#include "support/collection/tests/child_output_fixtures.h"
#include "support/collection/tests/jobs/job_tree_view.h"
#include "support/collection/tests/log/support_log_capture.h"
#include "support/collection/tests/package_recorder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <thread>
#include <vector>

#include <psapi.h>

namespace zel::support_fwk::ReportGatherer {
namespace {

using collection_test::package_recorder;

const std::string bom = "\xEF\xBB\xBF";

std::map<std::wstring, std::string> packed(const package_recorder& package) {
    std::map<std::wstring, std::string> files;
    for (const auto& file : package.files()) {
        files[file.archive_name] = file.content;
    }
    return files;
}

std::wstring wide_content(const std::string& bytes) {
    std::wstring text(bytes.size() / 2, L'\0');
    std::memcpy(text.data(), bytes.data(), text.size() * 2);
    return text;
}

TEST(EnumerateFilesTest, ListsMasksInOrderUnderTheFolderPath) {
    test_support::temp_folder folder;
    for (const wchar_t* name : {L"b1.sys", L"a1.sys", L"c.txt", L"sub\\a2.sys"}) {
        std::filesystem::create_directories(std::filesystem::path(folder.file(name)).parent_path());
        ASSERT_TRUE(test_support::write_file(folder.file(name), "abc"));
    }
    package_recorder package(true);
    EnumerateFiles(folder.path().c_str(), L"a*.sys;b*.sys;a*.sys");
    const auto files = packed(package);
    ASSERT_EQ(files.size(), 1u);
    const std::wstring archive = folder.path().substr(3) + L"\\filelist.txt";
    ASSERT_TRUE(files.count(archive)) << testing::PrintToString(files.begin()->first);
    // Drivers carry their digest; the walk enters only sub-folders whose names match the mask.
    const std::string path = std::filesystem::path(folder.path()).string();
    const std::string abc = ";3;;;ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    EXPECT_EQ(files.at(archive), bom + path + "\\a1.sys" + abc + "\r\n" + path + "\\b1.sys" + abc);
}

TEST(EnumerateFilesTest, ShortPathsEmptyAndMissingFolders) {
    test_support::temp_folder folder;
    std::filesystem::create_directories(std::filesystem::path(folder.file(L"empty")));
    package_recorder package(true);
    EnumerateFiles(L"C:\\", nullptr);
    EXPECT_TRUE(package.files().empty());
    EnumerateFiles(folder.file(L"empty").c_str(), nullptr);
    EXPECT_EQ(packed(package), (std::map<std::wstring, std::string>{{folder.file(L"empty").substr(3) + L"\\filelist.txt", bom}}));
    const auto missing = test_support::caught<exceptions::error>(
        [&] { EnumerateFiles(folder.file(L"missing").c_str(), nullptr); });
    ASSERT_TRUE(missing);
    EXPECT_NE(std::string(missing->what()).find("Unable to enumerate directory"), std::string::npos) << missing->what();
    EXPECT_EQ(package.files().size(), 1u);
}

// A folder from a registry value that ends in "*" names a folder of that name, which cannot exist:
// the listing fails as for a missing folder instead of walking everything the pattern reaches.
TEST(EnumerateFilesTest, AWildcardFromAVariableIsNoPattern) {
    test_support::temp_folder folder;
    std::filesystem::create_directories(std::filesystem::path(folder.file(L"sub")));
    ASSERT_TRUE(test_support::write_file(folder.file(L"sub\\a.sys"), "abc"));
    Environment::instance()->setVariable(L"%CaseloomEnumerateTestStar%", folder.path() + L"\\*");
    package_recorder package(true);
    const auto failure = test_support::caught<exceptions::error>(
        [&] { EnumerateFiles(L"%CaseloomEnumerateTestStar%", nullptr); });
    ASSERT_TRUE(failure);
    EXPECT_NE(std::string(failure->what()).find("Unable to enumerate directory"), std::string::npos) << failure->what();
    EXPECT_TRUE(package.files().empty());
}

TEST(EnumerateFilesTest, ListingsRunningAtOnceKeepTheirOwnFiles) {
    test_support::temp_folder folder;
    constexpr int listings = 6;
    for (int i = 0; i < listings; ++i) {
        for (int f = 0; f < 30; ++f) {
            const std::wstring name = L"l" + std::to_wstring(i) + L"\\f" + std::to_wstring(f) + L".txt";
            std::filesystem::create_directories(std::filesystem::path(folder.file(name)).parent_path());
            ASSERT_TRUE(test_support::write_file(folder.file(name), std::string(i + 1, 'x')));
        }
    }
    package_recorder package(true);
    std::vector<std::thread> threads;
    for (int i = 0; i < listings; ++i) {
        threads.emplace_back([&, i] { EnumerateFiles(folder.file(L"l" + std::to_wstring(i)).c_str(), nullptr); });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    const auto files = packed(package);
    ASSERT_EQ(files.size(), static_cast<size_t>(listings));
    for (int i = 0; i < listings; ++i) {
        const std::string& text = files.at(folder.file(L"l" + std::to_wstring(i)).substr(3) + L"\\filelist.txt");
        size_t lines = 0;
        for (size_t at = 0; (at = text.find(";" + std::to_string(i + 1), at)) != std::string::npos; ++at) {
            ++lines;
        }
        EXPECT_EQ(lines, 30u) << i;
        EXPECT_EQ(text.find("\\l" + std::to_string((i + 1) % listings) + "\\"), std::string::npos) << i;
    }
}

// A key in HKLM\SOFTWARE with a different value in each view, and one in HKCU, removed again;
// named after the test process, so processes running at once keep to their own keys.
class registry_fixture : public testing::Test {
protected:
    void SetUp() override {
        name = L"CaseloomEnumerateTest" + std::to_wstring(GetCurrentProcessId());
        machine_key = L"SOFTWARE\\" + name;
        user_key = L"Software\\" + name;
        for (const auto& [view, text] : {std::pair{KEY_WOW64_64KEY, L"sixty-four"}, std::pair{KEY_WOW64_32KEY, L"thirty-two"}}) {
            ASSERT_TRUE(registry::set_string_value(HKEY_LOCAL_MACHINE, machine_key.c_str(), L"View", text, view));
        }
        ASSERT_TRUE(registry::set_string_value(HKEY_CURRENT_USER, user_key.c_str(), L"Setting", L"on"));
    }
    void TearDown() override {
        registry::delete_key_tree(HKEY_LOCAL_MACHINE, machine_key.c_str(), KEY_WOW64_64KEY);
        registry::delete_key_tree(HKEY_LOCAL_MACHINE, machine_key.c_str(), KEY_WOW64_32KEY);
        registry::delete_key_tree(HKEY_CURRENT_USER, user_key.c_str());
    }

    std::wstring name;
    std::wstring machine_key;
    std::wstring user_key;
};

TEST_F(registry_fixture, SoftwareKeysOfTheMachineExportBothViews) {
    package_recorder package(true);
    EnumerateRegistry((L"HKEY_LOCAL_MACHINE\\" + machine_key).c_str());
    const auto files = packed(package);
    ASSERT_EQ(files.size(), 2u);
    const std::wstring native = wide_content(files.at(L"Registry\\HKEY_LOCAL_MACHINE\\SOFTWARE\\" + name + L".reg"));
    const std::wstring wow = wide_content(files.at(L"Registry\\HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\" + name + L".reg"));
    EXPECT_NE(native.find(L"\"View\"=\"sixty-four\""), std::wstring::npos) << testing::PrintToString(native);
    EXPECT_NE(wow.find(L"\"View\"=\"thirty-two\""), std::wstring::npos) << testing::PrintToString(wow);
}

TEST_F(registry_fixture, UserKeysAndValuePathsExportTheKeyOnce) {
    package_recorder package(true);
    const std::wstring key = L"HKEY_CURRENT_USER\\" + user_key;
    EnumerateRegistry(key.c_str());
    EnumerateRegistry((key + L"\\Setting").c_str());
    EnumerateRegistry((key + L"\\NoSuchKeyOrValue").c_str());
    const std::wstring archive = L"Registry\\HKEY_CURRENT_USER\\Software\\" + name + L".reg";
    const auto files = package.files();
    ASSERT_EQ(files.size(), 2u) << "the key, then the key of the value; a missing key packs nothing";
    for (const auto& file : files) {
        EXPECT_EQ(file.archive_name, archive);
        EXPECT_NE(wide_content(file.content).find(L"\"Setting\"=\"on\""), std::wstring::npos);
    }
}

// reg.exe replaced for this process while it lives: %SystemRoot% names a folder whose
// System32\reg.exe is command_child, which leaves the export and ends with the code prepared.
class fake_reg_exe {
public:
    fake_reg_exe() {
        std::filesystem::create_directories(std::filesystem::path(root_.file(L"System32")));
        EXPECT_TRUE(CopyFileW(test_support::beside_own_executable(L"command_child.exe").c_str(),
                              root_.file(L"System32\\reg.exe").c_str(), FALSE));
    }

    // The next exports: these bytes (no file at all without them), the first one the first bytes
    // when they are given, and this exit code.
    void prepare(const std::optional<std::string>& bytes, DWORD exit_code,
                 const std::optional<std::string>& first_bytes = std::nullopt) {
        const std::wstring prepared = root_.file(L"prepared.reg");
        if (bytes) {
            ASSERT_TRUE(test_support::write_file(prepared, *bytes));
        }
        DeleteFileW((prepared + L".first").c_str());
        if (first_bytes) {
            ASSERT_TRUE(test_support::write_file(prepared + L".first", *first_bytes));
        }
        export_.emplace(L"CASELOOM_FAKE_EXPORT", bytes ? std::optional(prepared) : std::nullopt);
        exit_code_.emplace(L"CASELOOM_FAKE_EXPORT_CODE", std::to_wstring(exit_code));
    }

private:
    test_support::temp_folder root_;
    test_support::scoped_environment system_root_{L"SystemRoot", root_.path()};
    std::optional<test_support::scoped_environment> export_;
    std::optional<test_support::scoped_environment> exit_code_;
};

std::string utf16le(const std::wstring& text) {
    return std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
}

// An export is packed only when reg.exe ended with 0 and left a whole ".reg": its header first,
// its last line and the blank line closing its key at the end. Anything else is logged with the
// archive name and reg.exe's code; a cut export after a success on a disk with room gets reg.exe
// run once more, and only a cut export on a nearly full disk fails the package: a whole one of a
// reg.exe that failed by itself does not, however little room the disk has.
TEST_F(registry_fixture, OnlyWholeExportsOfASucceededRegExeArePacked) {
    constexpr uint64_t plenty = 1ull << 30;
    constexpr uint64_t low = 64 * 1024;
    const std::wstring key = L"HKEY_CURRENT_USER\\" + user_key;
    const std::string whole = utf16le(L"\xFEFFWindows Registry Editor Version 5.00\r\n\r\n[" + key +
                                      L"]\r\n\"Setting\"=\"on\"\r\n\r\n");
    const std::string cut_in_a_line = whole.substr(0, whole.size() - 12);
    const std::string without_last_line = whole.substr(0, whole.size() - 4);
    const std::string odd = whole + "x";
    const std::string archive = "'Registry\\HKEY_CURRENT_USER\\Software\\" + utf16_to_utf8(name) + ".reg' is ";
    const struct {
        std::optional<std::string> export_bytes;
        std::optional<std::string> first_export_bytes;
        DWORD exit_code;
        uint64_t free_bytes;
        bool packed;
        bool disk_full;
        bool runs_twice;
        std::string logged;
    } rows[] = {
        {whole, std::nullopt, 0, plenty, true, false, false, ""},
        {whole, std::nullopt, 0, low, true, false, false, ""},
        {whole, std::string(), 0, plenty, true, false, true, "code 0 (0x00000000) but left an output that is not "
                                                             "whole (0 bytes; it is empty), on a disk with room; it "
                                                             "runs once more"},
        {whole, std::nullopt, 1, plenty, false, false, false, "not packed: its program ended with code 1 (0x00000001)"},
        {cut_in_a_line, std::nullopt, 0xC00000FD, plenty, false, false, false, "code 3221225725 (0xC00000FD)"},
        {std::string(), std::nullopt, 0, plenty, false, false, true, "not packed: its program ended with code 0 "
                                                                     "(0x00000000) but left an output that is not "
                                                                     "whole (0 bytes; it is empty) again, on a disk "
                                                                     "with room"},
        {without_last_line, std::nullopt, 0, plenty, false, false, true,
         "not whole (" + std::to_string(whole.size() - 4) + " bytes; it ends inside a key, without the blank line "
                                                            "after its last key) again"},
        {cut_in_a_line, std::nullopt, 0, plenty, false, false, true, "the program failed without saying so"},
        {odd, std::nullopt, 0, plenty, false, false, true, "the program failed without saying so"},
        {std::nullopt, std::nullopt, 0, plenty, false, false, true, "but left no output again"},
        {std::string(), std::nullopt, 0, low, false, true, false, "(0 bytes; it is empty), and its disk has 65536 "
                                                                  "bytes free: the disk is full"},
        {whole, std::nullopt, 1, low, false, false, false, "code 1 (0x00000001), the program's own failure"},
    };
    fake_reg_exe reg;
    for (size_t i = 0; i < std::size(rows); ++i) {
        const auto& row = rows[i];
        const collection_test::support_log_capture log;
        const collection_test::free_space_reading free_space(row.free_bytes);
        const collection_test::package_marks marks;
        reg.prepare(row.export_bytes, row.exit_code, row.first_export_bytes);
        package_recorder package(true);
        EnumerateRegistry(key.c_str());
        const auto files = package.files();
        const std::string text = log.text();
        ASSERT_EQ(files.size(), row.packed ? 1u : 0u) << i << ": " << text;
        if (row.packed) {
            EXPECT_EQ(files[0].content, whole) << i;
            EXPECT_EQ(text.find("is not packed"), std::string::npos) << i << ": " << text;
        } else {
            EXPECT_NE(text.find(archive + "not packed: "), std::string::npos) << i << ": " << text;
        }
        EXPECT_NE(text.find(row.logged), std::string::npos) << i << ": " << text;
        EXPECT_EQ(text.find(archive + "not whole: ") != std::string::npos, row.runs_twice) << i << ": " << text;
        EXPECT_EQ(marks.disk_full(), row.disk_full) << i;
        EXPECT_FALSE(marks.lacks_own_file()) << i;
    }
}

// A tree of keys below the fixture's user key, in the order reg.exe exports them, and its whole
// export as reg.exe writes it: a key with values, a key with a binary value over two lines, a key
// below it without values.
class exported_tree_fixture : public registry_fixture {
protected:
    void SetUp() override {
        registry_fixture::SetUp();
        ASSERT_TRUE(registry::set_string_value(HKEY_CURRENT_USER, (user_key + L"\\A").c_str(), L"x", L"1"));
        registry::unique_key a;
        ASSERT_EQ(a.create(HKEY_CURRENT_USER, (user_key + L"\\A").c_str(), KEY_SET_VALUE), ERROR_SUCCESS);
        const DWORD two = 2;
        ASSERT_EQ(RegSetValueExW(a.get(), L"y", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&two), sizeof two),
                  ERROR_SUCCESS);
        std::vector<uint8_t> bytes(40);
        for (size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = static_cast<uint8_t>(i);
        }
        registry::unique_key b;
        ASSERT_EQ(b.create(HKEY_CURRENT_USER, (user_key + L"\\B").c_str(), KEY_SET_VALUE), ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExW(b.get(), L"bin", 0, REG_BINARY, bytes.data(), static_cast<DWORD>(bytes.size())),
                  ERROR_SUCCESS);
        registry::unique_key deep;
        ASSERT_EQ(deep.create(HKEY_CURRENT_USER, (user_key + L"\\B\\Deep").c_str(), KEY_READ), ERROR_SUCCESS);
        key = L"HKEY_CURRENT_USER\\" + user_key;
    }

    std::wstring header(const std::wstring& below) const {
        return L"\r\n[" + key + (below.empty() ? L"" : L"\\" + below) + L"]\r\n";
    }

    // The export's pieces; a case leaves some out or changes them.
    std::wstring head = L"\xFEFFWindows Registry Editor Version 5.00\r\n";
    std::wstring top_values = L"\"Setting\"=\"on\"\r\n";
    std::wstring a_values = L"\"x\"=\"1\"\r\n\"y\"=dword:00000002\r\n";
    std::wstring b_values = L"\"bin\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,16,17,18,"
                            L"\\\r\n  19,1a,1b,1c,1d,1e,1f,20,21,22,23,24,25,26,27\r\n";
    std::wstring key;

    std::wstring whole() const {
        return head + header(L"") + top_values + header(L"A") + a_values + header(L"B") + b_values +
               header(L"B\\Deep") + L"\r\n";
    }
};

// A disk full for a moment loses the writes reg.exe makes in it, and the export goes on after
// them: its head and its end are whole, and what it lost lies in its middle. Judged against the
// tree in the registry, such an export is cut: it runs once more, and, cut again on a disk with
// room, is not packed; on a nearly full disk the package ends as on a full disk. Keys that a
// program adds or removes while reg.exe runs are no evidence of a cut.
TEST_F(exported_tree_fixture, AnExportIsJudgedByTheKeysAndValuesItsTreeHolds) {
    constexpr uint64_t plenty = 1ull << 30;
    constexpr uint64_t low = 64 * 1024;
    const std::wstring all = whole();
    const auto without = [&](const std::wstring& piece) {
        std::wstring cut = all;
        cut.erase(cut.find(piece), piece.size());
        return cut;
    };
    const auto replaced = [&](const std::wstring& piece, const std::wstring& by) {
        std::wstring changed = all;
        changed.replace(changed.find(piece), piece.size(), by);
        return changed;
    };
    const std::wstring b_section = header(L"B") + b_values + header(L"B\\Deep");
    const struct {
        const char* what;
        std::wstring export_text;
        const wchar_t* adds;
        const wchar_t* removes;
        uint64_t free_bytes;
        bool packed;
        bool disk_full;
        std::string logged;
    } rows[] = {
        {"whole", all, nullptr, nullptr, plenty, true, false, ""},
        {"two keys lost in the middle", without(b_section), nullptr, nullptr, plenty, false, false, "lacks 2 key(s)"},
        {"a value's line lost", without(L"\"y\"=dword:00000002\r\n"), nullptr, nullptr, plenty, false, false,
         "lacks 1 value(s) of ["},
        {"the end of a value's line lost", replaced(L"\"x\"=\"1\"\r\n", L"\"x\"=\"1\""), nullptr, nullptr, plenty,
         false, false, "string value cut or run into the next"},
        {"a value cut short", replaced(L"\"x\"=\"1\"\r\n", L"\"x\"=\"\r\n"), nullptr, nullptr, plenty, false, false,
         "string value cut or run into the next"},
        {"a binary value's second line lost",
         replaced(L"18,\\\r\n  19,1a,1b,1c,1d,1e,1f,20,21,22,23,24,25,26,27\r\n", L"18\r\n"), nullptr, nullptr,
         plenty, false, false, "binary value shorter or longer than the registry's"},
        {"a value's data lost", replaced(L"\"y\"=dword:00000002", L"\"y\"="), nullptr, nullptr, plenty, false, false,
         "has a value of no known form"},
        {"the blank line before a key lost", replaced(header(L"B"), header(L"B").substr(2)), nullptr, nullptr, plenty,
         false, false, "without the blank line before it"},
        {"two keys lost on a nearly full disk", without(b_section), nullptr, nullptr, low, false, true,
         "and its disk has 65536 bytes free: the disk is full"},
        {"a key added while reg.exe ran", all, L"\\Added", nullptr, plenty, true, false, ""},
        {"a value's line lost from a key written while reg.exe ran", without(top_values), L"\\Added", nullptr, plenty,
         true, false, ""},
        {"keys removed while reg.exe ran", without(b_section), nullptr, L"\\B", plenty, true, false, ""},
    };
    fake_reg_exe reg;
    for (const auto& row : rows) {
        const collection_test::support_log_capture log;
        const collection_test::free_space_reading free_space(row.free_bytes);
        const collection_test::package_marks marks;
        reg.prepare(utf16le(row.export_text), 0);
        const test_support::scoped_environment adds(
            L"CASELOOM_FAKE_EXPORT_ADDS", row.adds ? std::optional(user_key + row.adds) : std::nullopt);
        const test_support::scoped_environment removes(
            L"CASELOOM_FAKE_EXPORT_REMOVES", row.removes ? std::optional(user_key + row.removes) : std::nullopt);
        package_recorder package(true);
        EnumerateRegistry(key.c_str());
        const std::string text = log.text();
        EXPECT_EQ(package.files().size(), row.packed ? 1u : 0u) << row.what << ": " << text;
        EXPECT_EQ(marks.disk_full(), row.disk_full) << row.what;
        EXPECT_NE(text.find(row.logged), std::string::npos) << row.what << ": " << text;
        const bool ran_twice = text.find("; it runs once more") != std::string::npos;
        EXPECT_EQ(ran_twice, !row.packed && !row.disk_full) << row.what << ": " << text;
        if (row.adds) {
            registry::delete_key_tree(HKEY_CURRENT_USER, (user_key + row.adds).c_str());
        }
        if (row.removes) {
            SetUp(); // the tree again for the next case
        }
    }
}

// The tool's own write to the registry (the protection check's write test, which makes and
// deletes a "TEST" key below the product's key) while reg.exe exports that key: the written key
// is still looked for in the export, as the write waits until the export has been judged. An
// export that lacks a value line is therefore not packed, however the write and the export meet;
// a whole one is packed, and the write test does its work either way.
class export_while_writing : public registry_fixture {
protected:
    // Each write that has to wait for an export sets this event.
    static std::atomic<HANDLE>& write_waits() {
        static std::atomic<HANDLE> event{nullptr};
        return event;
    }
    static void on_write_wait() { SetEvent(write_waits().load()); }
};

TEST_F(export_while_writing, TheRunsOwnWriteHidesNoKeyOfAnExport) {
    const std::wstring key = L"HKEY_LOCAL_MACHINE\\" + machine_key;
    const std::wstring whole = L"\xFEFFWindows Registry Editor Version 5.00\r\n\r\n[" + key +
                               L"]\r\n\"View\"=\"thirty-two\"\r\n\r\n";
    const std::wstring cut = L"\xFEFFWindows Registry Editor Version 5.00\r\n\r\n[" + key + L"]\r\n\r\n";
    const struct {
        const char* what;
        std::wstring export_text;
        bool write_while_exporting; // otherwise the write comes before the export
        bool packed;
    } rows[] = {
        {"a value's line lost, the write while reg.exe runs", cut, true, false},
        {"a value's line lost, the write before", cut, false, false},
        {"whole, the write while reg.exe runs", whole, true, true},
        {"whole, the write before", whole, false, true},
    };
    fake_reg_exe reg;
    set_registry_write_wait_hook(&on_write_wait);
    for (size_t i = 0; i < std::size(rows); ++i) {
        const auto& row = rows[i];
        const collection_test::support_log_capture log;
        const collection_test::free_space_reading free_space(1ull << 30);
        const std::wstring hold = L"CaseloomExportHold" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                  std::to_wstring(i);
        const win::unique_handle started(CreateEventW(nullptr, TRUE, FALSE, (hold + L"-started").c_str()));
        const win::unique_handle go(CreateEventW(nullptr, TRUE, !row.write_while_exporting, (hold + L"-go").c_str()));
        const win::unique_handle waits(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        const win::unique_handle written(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        ASSERT_TRUE(started && go && waits && written);
        write_waits().store(waits.get());
        const test_support::scoped_environment holding(L"CASELOOM_FAKE_EXPORT_HOLD", hold);
        reg.prepare(utf16le(row.export_text), 0);
        cFolder tests;
        const auto write_test = [&] {
            registryWriteTest(&tests, L"Write test", machine_key + L"\\TEST");
            SetEvent(written.get());
        };
        if (!row.write_while_exporting) {
            write_test();
        }
        package_recorder package(true);
        std::thread exporting([&] { PackRegistryExport(RegistryInfo(key), KEY_WOW64_32KEY); });
        std::optional<std::thread> writing;
        if (row.write_while_exporting) {
            // Bounds that only end a test that hangs.
            EXPECT_EQ(WaitForSingleObject(started.get(), test_support::hang_bound_ms(20000)), WAIT_OBJECT_0)
                << row.what;
            writing.emplace(write_test);
            // The write either waits for the export, or (without turns) is done while reg.exe runs.
            const HANDLE either[] = {waits.get(), written.get()};
            EXPECT_LT(WaitForMultipleObjects(2, either, FALSE, test_support::hang_bound_ms(20000)), WAIT_OBJECT_0 + 2)
                << row.what;
            SetEvent(go.get());
        }
        exporting.join();
        if (writing) {
            writing->join();
        }
        const std::string text = log.text();
        EXPECT_EQ(package.files().size(), row.packed ? 1u : 0u) << row.what << ": " << text;
        if (!row.packed) {
            EXPECT_NE(text.find("lacks 1 value(s) of [" + utf16_to_utf8(key) + "]"), std::string::npos)
                << row.what << ": " << text;
        }
        const cNode* test = collection_test::child_titled(tests, L"Write test");
        ASSERT_NE(test, nullptr) << row.what;
        EXPECT_EQ(collection_test::win32_code_of(collection_test::child_titled(*test, L"Write Test")), 0u) << row.what;
        EXPECT_EQ(collection_test::win32_code_of(collection_test::child_titled(*test, L"Delete Test")), 0u) << row.what;
    }
    set_registry_write_wait_hook(nullptr);
    write_waits().store(nullptr);
}

// What reg.exe itself writes of values of every kind, odd names among them, and of an empty key,
// is judged whole.
TEST_F(exported_tree_fixture, WhatRegExeWritesIsWhole) {
    const std::wstring odd_key = user_key + L"\\Odd \"names\" [and] more";
    registry::unique_key values;
    ASSERT_EQ(values.create(HKEY_CURRENT_USER, odd_key.c_str(), KEY_SET_VALUE), ERROR_SUCCESS);
    const auto set = [&](const wchar_t* name, DWORD type, const void* data, size_t size) {
        ASSERT_EQ(RegSetValueExW(values.get(), name, 0, type, static_cast<const BYTE*>(data), static_cast<DWORD>(size)),
                  ERROR_SUCCESS);
    };
    const wchar_t lines[] = L"first\r\nsecond \"quoted\" \\ back\nthird";
    const wchar_t multi[] = L"a\0b\0";
    const uint64_t qword = 0x0123456789abcdefull;
    const std::vector<uint8_t> long_binary(3000, 0xA5);
    set(L"quote\" and \\ back", REG_SZ, L"v", 4);
    set(L"line\r\nend", REG_SZ, lines, sizeof lines);
    set(L"", REG_EXPAND_SZ, L"%TEMP%", 14);
    set(L"multi", REG_MULTI_SZ, multi, sizeof multi);
    set(L"qword", REG_QWORD, &qword, sizeof qword);
    set(L"empty binary", REG_BINARY, nullptr, 0);
    set(L"long binary", REG_BINARY, long_binary.data(), long_binary.size());
    set(L"short dword", REG_DWORD, "\x01\x02", 2);
    set(L"none", REG_NONE, "\x07", 1);
    set(L"empty", REG_SZ, L"", 2);
    const collection_test::support_log_capture log;
    package_recorder package(true);
    EnumerateRegistry(key.c_str());
    ASSERT_EQ(package.files().size(), 1u) << log.text();
    EXPECT_EQ(log.text().find("is not whole"), std::string::npos) << log.text();
}

// Makes a registry link below HKEY_LOCAL_MACHINE (64-bit view) that leads to the target's NT path,
// and removes it, as a link, when it goes; one left by a test process that was ended (its name
// came again with the process id) goes first.
class registry_link {
public:
    registry_link(const std::wstring& subkey, const std::wstring& target) : subkey_(subkey) {
        remove();
        registry::unique_key link;
        EXPECT_EQ(link.create(HKEY_LOCAL_MACHINE, subkey.c_str(), KEY_ALL_ACCESS | KEY_CREATE_LINK | KEY_WOW64_64KEY,
                              REG_OPTION_CREATE_LINK),
                  ERROR_SUCCESS);
        EXPECT_EQ(RegSetValueExW(link.get(), L"SymbolicLinkValue", 0, REG_LINK,
                                 reinterpret_cast<const BYTE*>(target.data()),
                                 static_cast<DWORD>(target.size() * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    }
    ~registry_link() { remove(); }
    registry_link(const registry_link&) = delete;
    registry_link& operator=(const registry_link&) = delete;

private:
    void remove() {
        HKEY link = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, subkey_.c_str(), REG_OPTION_OPEN_LINK, DELETE | KEY_WOW64_64KEY, &link) ==
            ERROR_SUCCESS) {
            using nt_delete_key = LONG(NTAPI*)(HANDLE);
            const auto remove_key = reinterpret_cast<nt_delete_key>(
                reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtDeleteKey")));
            EXPECT_GE(remove_key(link), 0);
            RegCloseKey(link);
        }
    }

    std::wstring subkey_;
};

// A registry link that leads back to a key above it makes the export endless: reg.exe would write
// until it crashes, filling the disk beside it. It is not run; the item fails, never as a full
// disk, however little room the disk has.
TEST_F(registry_fixture, AnExportOfATreeThatLeadsBackIntoItselfFailsOnlyItsItem) {
    const registry_link loop(machine_key + L"\\Loop", L"\\Registry\\Machine\\" + machine_key);
    fake_reg_exe reg;
    // The fake reg.exe makes this key when it runs.
    const std::wstring ran = user_key + L"\\RegExeRan";
    const test_support::scoped_environment witness(L"CASELOOM_FAKE_EXPORT_ADDS", ran);
    const std::wstring key = L"HKEY_LOCAL_MACHINE\\" + machine_key;
    const std::string cut = utf16le(L"\xFEFFWindows Registry Editor Version 5.00\r\n\r\n[" + key + L"]\r\n\"View\"=");
    for (const DWORD exit_code : {DWORD{0}, DWORD{0xC00000FD}}) {
        const collection_test::support_log_capture log;
        const collection_test::free_space_reading free_space(4096);
        const collection_test::package_marks marks;
        reg.prepare(cut, exit_code);
        package_recorder package(true);
        PackRegistryExport(RegistryInfo(key), KEY_WOW64_64KEY);
        const std::string text = log.text();
        EXPECT_TRUE(package.files().empty()) << text;
        EXPECT_FALSE(marks.disk_full()) << exit_code << ": " << text;
        EXPECT_NE(text.find("leads back into itself"), std::string::npos) << text;
        EXPECT_EQ(text.find("; it runs once more"), std::string::npos) << text;
        EXPECT_FALSE(registry::value_exists(HKEY_CURRENT_USER, ran.c_str(), nullptr)) << "reg.exe ran";
    }
}

// The system's reg.exe exporting onto a disk that fills up: Wine's reg.exe does not check its
// writes and ends with 0, leaving a cut export. Judged by what it holds, the export is not
// packed, and its nearly full disk makes the package fail as on a full disk.
TEST(RegistryExportFullDisk, ACutExportIsAFullDisk) {
    const std::wstring disk = test_support::small_disk_folder();
    if (disk.empty()) {
        GTEST_SKIP() << "needs a small disk (scripts/small-disk)";
    }
    const std::wstring name = L"CaseloomFullDiskExport" + std::to_wstring(GetCurrentProcessId());
    const std::wstring subkey = L"Software\\" + name;
    {
        registry::unique_key key;
        ASSERT_EQ(key.create(HKEY_CURRENT_USER, subkey.c_str(), KEY_SET_VALUE), ERROR_SUCCESS);
        // Written as text, each byte three characters of UTF-16: an export several times the disk.
        const std::vector<BYTE> value(64 * 1024, 0x5A);
        ASSERT_EQ(RegSetValueExW(key.get(), L"Large", 0, REG_BINARY, value.data(), static_cast<DWORD>(value.size())),
                  ERROR_SUCCESS);
    }
    const collection_test::support_log_capture log;
    const collection_test::package_marks marks;
    package_recorder package;
    {
        const test_support::scoped_environment tmp(L"TMP", disk);
        const test_support::scoped_environment temp(L"TEMP", disk);
        EnumerateRegistry((L"HKEY_CURRENT_USER\\" + subkey).c_str());
    }
    registry::delete_key_tree(HKEY_CURRENT_USER, subkey.c_str());
    EXPECT_TRUE(package.files().empty());
    EXPECT_TRUE(marks.disk_full());
    const std::string text = log.text();
    EXPECT_NE(text.find("'Registry\\HKEY_CURRENT_USER\\Software\\" + utf16_to_utf8(name) +
                        ".reg' is not packed: its program ended with code 0 (0x00000000) but left an output that is "
                        "not whole ("),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("bytes free: the disk is full"), std::string::npos) << text;
    EXPECT_TRUE(std::filesystem::is_empty(std::filesystem::path(disk))) << "the cut export is left";
}

// Child side of the next test: in a fresh process, how far the export of a key whose ".reg" file
// is some 13 MB raised the peak of the process's memory, and whether it was packed.
TEST(EnumerateRegistryChild, LargeExport) {
    const std::optional<std::wstring> report = test_support::child_report_path();
    if (!report) {
        GTEST_SKIP() << "runs only as a child";
    }
    const std::wstring subkey = L"Software\\CaseloomLargeExport" + std::to_wstring(GetCurrentProcessId());
    {
        registry::unique_key key;
        ASSERT_EQ(key.create(HKEY_CURRENT_USER, subkey.c_str(), KEY_SET_VALUE), ERROR_SUCCESS);
        // reg.exe writes each byte as three characters of UTF-16 and wraps the lines.
        const std::vector<BYTE> value(2 << 20, 0x5A);
        ASSERT_EQ(RegSetValueExW(key.get(), L"Large", 0, REG_BINARY, value.data(), static_cast<DWORD>(value.size())),
                  ERROR_SUCCESS);
    }
    const auto peak_mib = [] {
        PROCESS_MEMORY_COUNTERS counters{};
        GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
        return counters.PeakWorkingSetSize >> 20; // Wine keeps the working set's peak
    };
    package_recorder package;
    const size_t before = peak_mib();
    std::string outcome = "exported";
    try {
        EnumerateRegistry((L"HKEY_CURRENT_USER\\" + subkey).c_str());
    } catch (const std::exception& error) {
        outcome = error.what();
    }
    const size_t growth = peak_mib() - before;
    registry::delete_key_tree(HKEY_CURRENT_USER, subkey.c_str());
    std::ofstream(std::filesystem::path(*report), std::ios::binary)
        << outcome << " packed=" << package.files().size() << " small_growth=" << (growth < 8);
}

// A key whose export is larger than the memory the process can spare (a registry link back to
// the key makes reg.exe write close to a gigabyte) is packed from reg.exe's file as it stands.
TEST(EnumerateRegistryTest, AnExportIsPackedWithoutBeingHeldInMemory) {
    EXPECT_EQ(test_support::child_test_report(L"EnumerateRegistryChild.LargeExport",
                                              L"large_export_" + std::to_wstring(GetCurrentProcessId())),
              "exported packed=1 small_growth=1");
}

// A tool whose clock is set back an hour still looks for a key written within that hour: a cut
// export of it is not packed. Runs only where the process's clock was set back
// (collection_clock_set_back starts this test with a preload that moves the clock of Wine's
// 32-bit processes; the machine's clock is never changed), and first checks that it was.
TEST(EnumerateRegistryClockSetBack, AKeyWrittenWithinTheHourIsLookedFor) {
    if (_wgetenv(L"CASELOOM_CLOCK_SET_BACK") == nullptr) {
        GTEST_SKIP() << "runs only with its clock set back (the test collection_clock_set_back)";
    }
    const std::wstring subkey = L"Software\\CaseloomClockSetBack" + std::to_wstring(GetCurrentProcessId());
    const std::wstring key = L"HKEY_CURRENT_USER\\" + subkey;
    ASSERT_TRUE(registry::set_string_value(HKEY_CURRENT_USER, subkey.c_str(), L"Setting", L"on"));
    FILETIME written{};
    {
        registry::unique_key opened;
        ASSERT_EQ(opened.open(HKEY_CURRENT_USER, subkey.c_str(), KEY_READ), ERROR_SUCCESS);
        ASSERT_EQ(RegQueryInfoKeyW(opened.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, &written),
                  ERROR_SUCCESS);
    }
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    const auto ticks = [](const FILETIME& time) {
        return static_cast<int64_t>((static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
    };
    const int64_t behind_s = (ticks(written) - ticks(now)) / 10'000'000;
    EXPECT_TRUE(behind_s > 1800 && behind_s < 5400) << "the clock lies " << behind_s << " s behind the registry's";
    {
        const collection_test::support_log_capture log;
        fake_reg_exe reg;
        reg.prepare(utf16le(L"\xFEFFWindows Registry Editor Version 5.00\r\n\r\n[" + key + L"]\r\n\r\n"), 0);
        const collection_test::free_space_reading free_space(1ull << 30);
        package_recorder package(true);
        EnumerateRegistry(key.c_str());
        EXPECT_TRUE(package.files().empty()) << log.text();
        EXPECT_NE(log.text().find("lacks 1 value(s) of [" + utf16_to_utf8(key) + "]"), std::string::npos) << log.text();
    }
    registry::delete_key_tree(HKEY_CURRENT_USER, subkey.c_str());
}

TEST(EnumerateRegistryTest, BadRootsAndArchiveFolders) {
    const auto lower = test_support::caught<exceptions::error>([] { EnumerateRegistry(L"hkey_local_machine\\SOFTWARE"); });
    ASSERT_TRUE(lower);
    EXPECT_EQ(lower->code(), 13);
    const auto alone = test_support::caught<exceptions::error>([] { EnumerateRegistry(L"HKEY_LOCAL_MACHINE"); });
    ASSERT_TRUE(alone);
    EXPECT_EQ(alone->code(), 11);
    EXPECT_EQ(export_folder(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Sample\\Product", KEY_WOW64_32KEY),
              L"Registry\\HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Sample\\");
    EXPECT_EQ(export_folder(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Sample\\Product", KEY_WOW64_64KEY),
              L"Registry\\HKEY_LOCAL_MACHINE\\SOFTWARE\\Sample\\");
    EXPECT_EQ(export_folder(HKEY_LOCAL_MACHINE, L"SOFTWARE", KEY_WOW64_32KEY), L"Registry\\HKEY_LOCAL_MACHINE\\");
    EXPECT_EQ(export_folder(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\services", 0),
              L"Registry\\HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\");
}

} // namespace
} // namespace zel::support_fwk::ReportGatherer
