// builtin_collection_test.cpp: the built-in script's "logs" and "minidumps" against a fake
// installed product (its folders in a private tree, the system's logs and minidumps in the
// prefix's native Windows folder): the package receives exactly the expected archive names,
// the product's dumps from its dump job included.
#include "support/collection/builtin_script/builtin_script.h"

#include "framework/core/files/fs_redirection.h"
#include "framework/core/files/shell_folders.h"
#include "framework/core/registry/registry_key.h"
#include "framework/core/tests/log_test_support.h"
#include "framework/core/tests/planted_on_current_drive.h"
#include "support/collection/script/script_environment.h"
#include "support/collection/script/xml_processor.h"
#include "support/collection/tests/log/support_log_capture.h"
#include "support/collection/tests/machine_state_turn.h"
#include "support/collection/tests/package_recorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <filesystem>
#include <map>
#include <set>

#include <shlobj.h>

namespace zel::support_fwk {
namespace {

// Runs the built-in script's categories against planted product and system files and checks which
// files the package recorder saw. native_files and minidump_dir_value set up the disk and registry
// and undo what they added when they are destroyed, while fixture_product answers the script's
// product placeholders. The answers go through the shared Environment instance, so they are set
// before the script is loaded and cleared once the processors are gone. The first test compares
// the whole set of archive names; the second leaves the program folder empty and checks sources
// and log lines.
class fixture_product final : public product_values_ifc {
public:
    explicit fixture_product(std::map<product_placeholder, std::wstring> values) : values_(std::move(values)) {}
    // at() throws std::out_of_range for a placeholder that is not in the map, so a fixture must
    // list each one the code under test asks for, even if its value is empty.
    std::wstring value(product_placeholder which) override { return values_.at(which); }

private:
    std::map<product_placeholder, std::wstring> values_;
};

// Both sides of the name comparison go through this or are written in lower case already, so a
// difference in case alone does not fail a test.
std::wstring lower(std::wstring text) {
    std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return std::towlower(c); });
    return text;
}

// Files written for the test, with WOW64 redirection off (the native system folders, as the
// copy action sees them); those that did not exist before are removed again.
class native_files {
public:
    ~native_files() {
        // The deletion needs the same view as write(): with redirection on, a 32-bit process would
        // look for a system32 path in SysWOW64 and miss the file it wrote.
        const files::fs_redirection_auto native_view;
        for (auto file = created_.rbegin(); file != created_.rend(); ++file) {
            std::error_code ignored;
            // The error_code overload keeps a failed removal from throwing out of the destructor.
            // remove() takes a folder only when it is empty, so one that still holds something
            // stays.
            std::filesystem::remove(std::filesystem::path(*file), ignored);
        }
    }

    void write(const std::wstring& path, const std::string& content, int minutes = 0) {
        const files::fs_redirection_auto native_view;
        const std::filesystem::path file(path);
        // Climbs from the file's folder to the first ancestor that exists. This has to come before
        // create_directories, after which no folder would be missing and none would be recorded.
        for (std::filesystem::path folder = file.parent_path(); !std::filesystem::exists(folder);
             folder = folder.parent_path()) {
            // Inserting at the front puts the outer folder before the inner one: for a missing
            // X\Y, Y goes in first and X then lands ahead of it. The destructor walks backwards,
            // so it reaches Y before X.
            created_.insert(created_.begin(), folder.wstring());
        }
        std::filesystem::create_directories(file.parent_path());
        // Asked before the file is written, because afterwards it would exist in either case and a
        // file that was there already would be deleted at the end.
        if (!std::filesystem::exists(file)) {
            created_.push_back(path);
        }
        // ASSERT_TRUE returns from write() alone, which must therefore return void. The calling
        // test is marked failed but goes on, with this file's time not set.
        ASSERT_TRUE(test_support::write_file(path, content)) << testing::PrintToString(path);
        const win::unique_handle handle(CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                                                    OPEN_EXISTING, 0, nullptr));
        ULARGE_INTEGER time{};
        // FILETIME counts units of 100 ns, so 600,000,000 of them make one minute. Files written
        // with 1 and 20 minutes are 19 minutes apart however quickly the test writes them, and the
        // fixed base gives the same times on every run.
        time.QuadPart = 133'000'000'000'000'000ull + static_cast<uint64_t>(minutes) * 600'000'000ull;
        const FILETIME written{time.LowPart, time.HighPart};
        SetFileTime(handle.get(), nullptr, nullptr, &written);
    }

    static bool exists(const std::wstring& path) {
        const files::fs_redirection_auto native_view;
        const DWORD attributes = GetFileAttributesW(path.c_str());
        // A failed query and a folder both give false; only a file counts.
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    }

private:
    std::vector<std::wstring> created_;
};

// HKLM\System\CurrentControlSet\Control\CrashControl MinidumpDir, removed again when it was absent.
class minidump_dir_value {
public:
    explicit minidump_dir_value(const std::wstring& folder) {
        // KEY_WOW64_64KEY selects the 64-bit registry view, whatever the bitness of the test
        // process. A constructor cannot use ASSERT, so a failure here is recorded and the test
        // continues.
        EXPECT_EQ(key_.create(HKEY_LOCAL_MACHINE, L"System\\CurrentControlSet\\Control\\CrashControl",
                              KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_WOW64_64KEY),
                  ERROR_SUCCESS);
        // Must be read before the value is set, or it would always be found. Null buffers ask only
        // whether the value is present.
        existed_ = RegQueryValueExW(key_.get(), L"MinidumpDir", nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
        // The size is in bytes and includes the terminating null: "%SystemRoot%\Minidump" has 21
        // characters, so 22 * 2 = 44 bytes are stored. REG_EXPAND_SZ keeps the variable
        // unexpanded, leaving the expansion to the reader.
        RegSetValueExW(key_.get(), L"MinidumpDir", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                       static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
    }
    ~minidump_dir_value() {
        if (!existed_) {
            RegDeleteValueW(key_.get(), L"MinidumpDir");
        }
    }

private:
    registry::unique_key key_;
    bool existed_ = false;
};

TEST(BuiltinCollectionTest, LogsAndMinidumpsPackTheFakeProductAndTheSystemLogs) {
    // Declared first and so destroyed last: the turn is given up only after the registry value and
    // the planted files have been taken back.
    const collection_test::machine_state_turn turn;
    ASSERT_TRUE(turn.held());
    test_support::temp_folder root;
    const std::wstring program = root.file(L"Program Files (x86)\\Velmora Software\\Velmora");
    const std::wstring data = root.file(L"ProgramData\\Velmora Software\\Velmora");
    const std::wstring persistent = root.file(L"ProgramData\\Velmora Software\\Persistent Data\\Velmora");
    const std::wstring windows = files::get_shell_folder_path(CSIDL_WINDOWS);
    const std::wstring sheltra = files::get_shell_folder_path(CSIDL_LOCAL_APPDATA) + L"\\Temp\\Sheltra Installer";

    native_files files;
    // Only the two files in "setup" and conf\bcc.conf are expected in the package. The others are
    // there to show up as extra names if the script takes too much of the program folder.
    for (const wchar_t* name : {L"velmora.exe", L"core.dll", L"drv.sys", L"app.manifest", L"readme.txt",
                                L"setup\\a.def", L"setup\\proxy.ini", L"conf\\bcc.conf", L"resources\\updatefile.json",
                                L"gui_resources\\resources.ini"}) {
        files.write(program + L"\\" + name, "program file");
    }
    // crash2.DMP checks that the extension is matched in any case, and notdmp.txt that a name
    // merely containing "dmp" is still packed as an ordinary log.
    for (const wchar_t* name : {L"log\\a.log", L"log\\bcc.log", L"log\\bcs.log", L"log\\crash1.dmp", L"log\\crash2.DMP",
                                L"log\\notdmp.txt", L"velmora5.ini", L"ng\\Logs\\x.log", L"Grimbane2\\x", L"fw\\x",
                                L"fw.db", L"var\\sub\\x.txt", L"report\\r.txt", L"conf\\bcc.cfg",
                                L"Spamconf\\approvedsenders", L"bccinfo.dat"}) {
        files.write(data + L"\\" + name, "data file");
    }
    files.write(persistent + L"\\Logs\\p.log", "persistent log");
    files.write(sheltra + L"\\i.log", "installer log");
    files.write(windows + L"\\system32\\winevt\\Logs\\System.evtx", "event log");
    files.write(windows + L"\\Inf\\setupapi.dev.log", "device setup log");
    // Only m2.dmp is expected below, so the two explicit times matter: they fix which dump is
    // newer instead of leaving it to the order of writing.
    files.write(windows + L"\\Minidump\\m1.dmp", "older dump", 1);
    files.write(windows + L"\\Minidump\\m2.dmp", "newer dump", 20);
    const minidump_dir_value minidump_dir(L"%SystemRoot%\\Minidump");

    Environment::instance()->setProductValues(std::make_shared<fixture_product>(std::map<product_placeholder, std::wstring>{
        {product_placeholder::company_data_directory, root.file(L"ProgramData\\Velmora Software")},
        {product_placeholder::company_registry_subkey, L"SOFTWARE\\Velmora Software"},
        {product_placeholder::data_directory, data},
        {product_placeholder::persistent_registry_subkey, L"VelmoraPersistentStorage"},
        {product_placeholder::program_directory_root, program},
        {product_placeholder::program_directory_native, program},
        {product_placeholder::persistent_data_path, persistent},
    }));
    collection_test::package_recorder package;
    {
        const XmlNode script = load_builtin_script();
        const XmlNode variables = script_variables(script);
        XmlProcessor logs(false, false, nullptr);
        for (int32_t i = 0; i < variables.childCount(); ++i) {
            logs.processVariable(variables.child(i));
        }
        logs.run(script, L"logs", nullptr);
        XmlProcessor minidumps(false, false, nullptr);
        minidumps.run(script, L"minidumps", nullptr);
    }
    Environment::instance()->setProductValues(nullptr);

    // The package keeps the first file of a name (ignoring case): compare the distinct names.
    std::set<std::wstring> packed;
    for (const std::wstring& name : package.archive_names()) {
        packed.insert(lower(name));
    }
    std::set<std::wstring> expected;
    // Drops the three characters of the drive prefix, so C:\Windows\Inf\setupapi.dev.log is
    // expected as windows\inf\setupapi.dev.log. The path must begin with a drive letter; a network
    // path would be cut in the wrong place.
    const auto expect = [&](const std::wstring& path) { expected.insert(lower(path.substr(3))); };
    for (const wchar_t* name : {L"log\\a.log", L"log\\bcc.log", L"log\\bcs.log", L"log\\notdmp.txt", L"velmora5.ini",
                                L"ng\\Logs\\x.log", L"Grimbane2\\x", L"fw\\x", L"fw.db", L"var\\sub\\x.txt",
                                L"report\\r.txt", L"conf\\bcc.cfg", L"Spamconf\\approvedsenders", L"bccinfo.dat"}) {
        expect(data + L"\\" + name);
    }
    for (const wchar_t* name : {L"setup\\a.def", L"setup\\proxy.ini", L"conf\\bcc.conf"}) {
        expect(program + L"\\" + name);
    }
    expect(persistent + L"\\Logs\\p.log");
    expect(sheltra + L"\\i.log");
    expect(windows + L"\\Minidump\\m2.dmp");
    // "AV log" leaves the dumps to the dump job, which packs every dump (any case) under "log\".
    expected.insert(L"log\\crash1.dmp");
    // Inserted without expect(), since this name is not the file's path without its drive. It has
    // to be typed in lower case here, although the planted file ends in ".DMP".
    expected.insert(L"log\\crash2.dmp");
    // The system logs the script names, as far as this prefix has them (the test wrote two).
    for (const wchar_t* name : {L"system32\\winevt\\Logs\\System.evtx", L"Inf\\setupapi.dev.log",
                                L"system32\\winevt\\Logs\\Security.evtx", L"system32\\winevt\\Logs\\Application.evtx",
                                L"system32\\winevt\\Logs\\Setup.evtx", L"WindowsUpdate.log", L"Logs\\DISM\\dism.log",
                                L"setupact.log", L"system32\\LogFiles\\Firewall\\pfirewall.log"}) {
        if (native_files::exists(windows + L"\\" + name)) {
            expect(windows + L"\\" + name);
        }
    }
    // Equality of the sets fails on a missing name as well as on an unexpected one.
    EXPECT_EQ(packed, expected);
    for (const auto& file : package.files()) {
        EXPECT_TRUE(file.copy_first) << testing::PrintToString(file.source);
    }
}

// A product whose "ProgramFolder" is empty: the script's items that begin with its folder
// ("setup\*.def", "setup\proxy.ini", "conf\*", "Setup\*.ini") would read the current drive's
// root. They are skipped, each with a line naming it, and the rest of the category is collected.
TEST(BuiltinCollectionTest, AnEmptyProgramFolderReadsNothingOnTheCurrentDrive) {
    const collection_test::machine_state_turn turn;
    ASSERT_TRUE(turn.held());
    test_support::temp_folder root;
    // With an empty program folder "%ZelProgramDirectoryRoot%\setup\*.def" would become
    // "\setup\*.def", which Windows resolves against the current drive. These files give each of
    // the four items something to find there. They are in lower case because the check below
    // lowers only the source.
    const std::vector<std::wstring> planted_files = {L"\\setup\\planted.def", L"\\setup\\proxy.ini",
                                                     L"\\setup\\planted.ini", L"\\conf\\planted.conf"};
    const test_support::planted_on_current_drive planted(root.path(), planted_files);
    // Without all the planted files in place, the check that none was read would pass without
    // proving anything.
    ASSERT_TRUE(planted.ready(planted_files.size()));
    const std::wstring data = root.file(L"ProgramData\\Velmora Software\\Velmora");
    native_files files;
    files.write(data + L"\\log\\a.log", "data file");

    Environment::instance()->setProductValues(std::make_shared<fixture_product>(std::map<product_placeholder, std::wstring>{
        {product_placeholder::company_data_directory, root.file(L"ProgramData\\Velmora Software")},
        {product_placeholder::company_registry_subkey, L"SOFTWARE\\Velmora Software"},
        {product_placeholder::data_directory, data},
        {product_placeholder::persistent_registry_subkey, L"VelmoraPersistentStorage"},
        {product_placeholder::program_directory_root, L""},
        {product_placeholder::program_directory_native, L""},
        {product_placeholder::persistent_data_path, root.file(L"Persistent")},
    }));
    const collection_test::support_log_capture log;
    collection_test::package_recorder package;
    {
        const XmlNode script = load_builtin_script();
        XmlProcessor logs(false, false, nullptr);
        logs.run(script, L"logs", nullptr);
    }
    Environment::instance()->setProductValues(nullptr);

    const std::vector<std::wstring> sources = package.sources();
    for (const std::wstring& source : sources) {
        for (const std::wstring& file : planted_files) {
            // Compares the end of the path, so a source matches with or without a drive in front:
            // C:\Setup\planted.ini is lowered and then ends with \setup\planted.ini.
            EXPECT_FALSE(lower(source).ends_with(file)) << testing::PrintToString(source);
        }
    }
    EXPECT_NE(std::find(sources.begin(), sources.end(), data + L"\\log\\a.log"), sources.end())
        << "the rest is collected";
    const std::string lines = log.text();
    // The items are looked up as the script spells them, placeholder unexpanded and "Setup" with
    // its capital, because find() is case-sensitive. Each needs its own line, so one general
    // message would not pass.
    for (const char* item : {"copyFile '%ZelProgramDirectoryRoot%\\setup\\*.def': ",
                             "copyFile '%ZelProgramDirectoryRoot%\\setup\\proxy.ini': ",
                             "copyFile '%ZelProgramDirectoryRoot%\\conf\\*': ",
                             "copyFile '%ZelProgramDirectoryRoot%\\Setup\\*.ini': "}) {
        EXPECT_NE(lines.find(std::string(item) + "%ZelProgramDirectoryRoot% names no folder"), std::string::npos)
            << item << "\n" << lines;
    }
}

} // namespace
} // namespace zel::support_fwk
