// The installer state: the folder search over keys and views, reading setup.ini as the profile
// functions read it, and the restore from the registry backup (only for a file that does not give
// the installed version, from a usable backup, never while another program holds the file, never
// through a link or into a file with a second name).
#include "framework/product/installer/installer_state.h"

#include "framework/core/files/foreign_file.h"
#include "framework/core/handles/handle.h"
#include "framework/core/ini/ini_section.h"
#include "framework/core/tests/folder_links.h"
#include "framework/core/tests/profile_entries.h"
#include "framework/product/folders/product_subkeys.h"
#include "framework/product/identity/product_info.h"
#include "framework/product/tests/state_test_support.h"
#include "framework/product/tests/tag_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using zel::rigwell::State;
using zel::rigwell::detail::folder_row;
using zel::rigwell::detail::installation_keys;
using zel::test_support::scratch_folder;
using zel::test_support::test_registry_key;

// A complete record without [NewInstaller], so the reader has to fill in its own launcher path.
// The version is a short number: 2215 is 0x08A7, and the record is expected to hold it with a high
// word added, 0x0A0308A7.
const std::string usable_ini = "[Common]\nEdition=1\nProductId=velmora-av\nGUID=11111111-2222-4333-8444-555555555555\n"
                               "[parts.program.current]\nname=prog\nversion=2215\n"
                               "[parts.program.groups]\ncore=1\n";

// Differs from usable_ini in edition, build id, version and launcher, so a test can tell from the
// record alone that the backup was read. Version 720 is 0x02D0 and is expected as 0x050002D0, with
// another high word than 2215 gets.
const std::string backup_ini = "[Common]\nEdition=2\nProductId=velmora-av\nBuildId=from-backup\n"
                               "[NewInstaller]\nDirectory=Next\nLauncher=go.exe\n"
                               "[parts.program.current]\nname=prog\nversion=720\n"
                               "[parts.program.groups]\ncore=1\n";

// The four results of one folder search. A search can succeed and still leave sheltra empty, while
// a missing setup folder is derived from the program folder.
struct folders {
    std::wstring program, data, setup, sheltra;
};

// Passes the four fields in the order program, data, setup, sheltra. They have the same type, so a
// swapped pair would still compile. Nothing is cleared here: a test that reuses found and then
// checks for an empty field has to reset it first.
bool search(const installation_keys& keys, folders& found) {
    return zel::rigwell::detail::find_installation_folders(keys, found.program, found.data, found.setup,
                                                           found.sheltra);
}

// A row counts when its key gives both a program and a data folder, and the search stops there.
// The results come from that one row and are not put together from several: once the first
// complete row is gone, its Sheltra folder is gone too.
TEST(InstallerStateTest, FolderSearchTakesTheFirstCompleteRow) {
    test_registry_key missing, partial, first, second;
    ASSERT_TRUE(partial.set_string(L"ProgramFolder", L"C:\\partial"));  // no data folder: skipped
    ASSERT_TRUE(first.set_string(L"ProgramFolder", L"C:\\first"));
    ASSERT_TRUE(first.set_string(L"DataFolder", L"C:\\first-data"));
    ASSERT_TRUE(first.set_string(L"SheltraProgramFolder", L"C:\\sheltra"));
    ASSERT_TRUE(second.set_string(L"ProgramFolder", L"C:\\second"));
    ASSERT_TRUE(second.set_string(L"DataFolder", L"C:\\second-data"));
    ASSERT_TRUE(second.set_string(L"SetupFolder", L"D:\\setup"));

    installation_keys keys;
    // The order of this list is the search order. The key called missing has had no values set,
    // and partial has just a program folder, so the search must pass over both to reach the row at
    // index 2.
    for (const test_registry_key* key : {&missing, &partial, &first, &second}) {
        keys.rows.push_back({key->subkey(), L"ProgramFolder", L"DataFolder"});
    }
    folders found;
    ASSERT_TRUE(search(keys, found));
    EXPECT_EQ(found.program, L"C:\\first");
    EXPECT_EQ(found.data, L"C:\\first-data");
    EXPECT_EQ(found.setup, L"C:\\first\\setup");  // no "SetupFolder"
    EXPECT_EQ(found.sheltra, L"C:\\sheltra");

    // Index 2 is the row of first. Without it the next complete row is second, which has its own
    // SetupFolder value, so the default of the program folder plus "setup" must not be used.
    keys.rows.erase(keys.rows.begin() + 2);
    // Without this reset the Sheltra folder of the first search could still be in found, and the
    // check for an empty one below would say nothing about the second search.
    found = {};
    ASSERT_TRUE(search(keys, found));
    EXPECT_EQ(found.program, L"C:\\second");
    EXPECT_EQ(found.setup, L"D:\\setup");
    EXPECT_TRUE(found.sheltra.empty());

    // With no complete row in the list the search reports failure. Only the return value is
    // checked; found still holds whatever the earlier search or this one left in it.
    EXPECT_FALSE(search({{{missing.subkey(), L"ProgramFolder", L"DataFolder"}}, L""}, found));
}

// An empty data value name is a real name here: it reads the default value of the registry key. It
// must not be taken to mean that the row has no data folder, or this layout would never be found.
TEST(InstallerStateTest, LegacyRowTakesTheDataFolderFromTheDefaultValue) {
    test_registry_key legacy;
    ASSERT_TRUE(legacy.set_string(L"Velmora4ProgramFolder", L"C:\\v4"));
    ASSERT_TRUE(legacy.set_string(L"", L"C:\\v4-data"));
    folders found;
    ASSERT_TRUE(search({{{legacy.subkey(), L"Velmora4ProgramFolder", L""}}, L""}, found));
    EXPECT_EQ(found.program, L"C:\\v4");
    EXPECT_EQ(found.data, L"C:\\v4-data");
}

// The view is the outer loop of the search and the row the inner one. A later row in the default
// view therefore beats an earlier row that exists in the 64-bit view alone. The test needs the two
// views of its key to be separate: if they were one, the first row would win both times.
TEST(InstallerStateTest, EveryRowOfTheDefaultViewComesBeforeThe64BitView) {
    test_registry_key first, second;
    ASSERT_TRUE(first.set_string(L"ProgramFolder", L"C:\\first64", KEY_WOW64_64KEY));
    ASSERT_TRUE(first.set_string(L"DataFolder", L"C:\\data64", KEY_WOW64_64KEY));
    const installation_keys keys{{{first.subkey(), L"ProgramFolder", L"DataFolder"},
                                  {second.subkey(), L"ProgramFolder", L"DataFolder"}},
                                 L""};
    // At this point the default view has no complete row, so the search has to go through both
    // rows there before it finds the first one in the 64-bit view.
    folders found;
    ASSERT_TRUE(search(keys, found));
    EXPECT_EQ(found.program, L"C:\\first64");

    // Completes the second row in the default view. The first row is still complete in the 64-bit
    // view, so the changed result can come from the order of the views alone.
    ASSERT_TRUE(second.set_string(L"ProgramFolder", L"C:\\second32"));
    ASSERT_TRUE(second.set_string(L"DataFolder", L"C:\\data32"));
    ASSERT_TRUE(search(keys, found));
    EXPECT_EQ(found.program, L"C:\\second32");
}

// Pins the order and the value names of the real search list, as installations of older layouts
// are found through it. The backup is looked up under the product's own key, even when the folders
// come from one of the legacy rows.
TEST(InstallerStateTest, RunningVelmoraSearchesItsOwnKeyThenTheLegacyKeys) {
    const installation_keys keys = zel::rigwell::detail::running_product_keys();
    const std::wstring own = zel::rigwell::GetProductRegistrySubkey(zel::product::get_product_info().product_id);
    // This has to stop the test when it fails, because the loop below indexes keys.rows by the
    // length of the expected table.
    ASSERT_EQ(keys.rows.size(), 4u);
    EXPECT_EQ(keys.backup_subkey, own);
    const folder_row expected[] = {
        {own, L"ProgramFolder", L"DataFolder"},
        {L"Software\\Harlune Software\\Velmora", L"ProgramFolder", L"DataFolder"},
        {L"Software\\Harlune Software\\Velmora\\5.0", L"ProgramFolder", L"DataFolder"},
        {L"Software\\Harlune Software\\Velmora\\4.0", L"Velmora4ProgramFolder", L""},
    };
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(keys.rows[i].subkey, expected[i].subkey) << "row " << i;
        EXPECT_EQ(keys.rows[i].program_value, expected[i].program_value) << "row " << i;
        EXPECT_EQ(keys.rows[i].data_value, expected[i].data_value) << "row " << i;
    }
}

// Tests the rule on parsed text alone, without a file or the registry. Each unusable row differs
// from the first row in one thing: edition 0, no edition, no product id, no program name, version
// -1, or no groups. The last row gives the same facts in the older-style sections
// [product.parts.current] and [product.groups], with name and version in one comma-separated
// value, and is as usable as the first.
TEST(InstallerStateTest, UsableRecordNeedsEditionProductIdAndANamedVersionedProgram) {
    const wchar_t* const complete = L"[Common]\nEdition=1\nProductId=x\n";
    const wchar_t* const program = L"[parts.program.current]\nname=p\nversion=5\n[parts.program.groups]\ng=1\n";
    const struct {
        const wchar_t* common;
        const wchar_t* program;
        bool usable;
    } rows[] = {
        {complete, program, true},
        {L"[Common]\nEdition=0\nProductId=x\n", program, false},
        {L"[Common]\nProductId=x\n", program, false},
        {L"[Common]\nEdition=1\n", program, false},
        {complete, L"[parts.program.current]\nversion=5\n[parts.program.groups]\ng=1\n", false},
        {complete, L"[parts.program.current]\nname=p\nversion=-1\n[parts.program.groups]\ng=1\n", false},
        {complete, L"[parts.program.current]\nname=p\nversion=5\n", false},
        {complete, L"[product.parts.current]\nprogram=p,5,0\n[product.groups]\ng=1\n", true},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        // The section and the record are new for each row, so a value from an earlier row cannot
        // make a later one usable.
        zel::ini::section root;
        root.parse(std::wstring(rows[i].common) + rows[i].program);
        zel::rigwell::SetupIni ini;
        ini.apply(root);
        EXPECT_EQ(zel::rigwell::detail::is_usable(ini), rows[i].usable) << "row " << i;
    }
}

// Whether one of the lines holds the text.
bool has_line_with(const std::vector<std::wstring>& lines, const std::wstring& text) {
    // Looks for the text anywhere in a line, so callers need not know what a record puts before or
    // after the message. With no lines the answer is false.
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::wstring& line) { return line.find(text) != std::wstring::npos; });
}

// An installation in its own registry key and scratch folder.
class InstallationTest : public ::testing::Test {
protected:
    // The registry key serves both as the one search row and as the place of the backup, so a test
    // adds a backup by setting SetupIniBackup on key. The setup folder is only named here, not
    // created; write_text creates it when a test first writes setup.ini.
    void SetUp() override {
        ASSERT_TRUE(key.set_string(L"ProgramFolder", program.path()));
        ASSERT_TRUE(key.set_string(L"DataFolder", program.file(L"data")));
        ASSERT_TRUE(key.set_string(L"SetupFolder", program.file(L"setup")));
        keys = {{{key.subkey(), L"ProgramFolder", L"DataFolder"}}, key.subkey()};
    }

    std::wstring ini_path() const { return program.file(L"setup\\setup.ini"); }
    // Reads into the shared state member without resetting it. Tests that read more than once
    // assign State() before they check fields, so that a value from an earlier read cannot pass
    // for a new one.
    bool read() { return zel::rigwell::detail::read_installation(state, keys); }

    test_registry_key key;
    scratch_folder program;
    // Not const, because some tests point backup_subkey at another key between reads while the
    // folder row stays the same.
    installation_keys keys;
    State state;
};

// The good case with no backup present. The DLL and the installer are expected directly in the
// setup folder, while the launcher, which this setup.ini does not name, is expected under the
// default folder New.
TEST_F(InstallationTest, ReadsTheFoldersAndSetupIni) {
    ASSERT_TRUE(zel::test_support::write_text(ini_path(), usable_ini));
    ASSERT_TRUE(read());
    EXPECT_EQ(state.program_folder, program.path());
    EXPECT_EQ(state.data_folder, program.file(L"data"));
    EXPECT_EQ(state.setup_folder, program.file(L"setup"));
    EXPECT_EQ(state.rigwell_dll_path, program.file(L"setup\\Rigwell.dll"));
    EXPECT_EQ(state.rigwell_exe_path, program.file(L"setup\\rigwell.exe"));
    EXPECT_EQ(state.launcher_path, program.file(L"setup\\New\\rigwell.exe"));
    EXPECT_EQ(state.setup_ini.folder, program.file(L"setup"));
    EXPECT_EQ(state.setup_ini.ini_path, ini_path());
    EXPECT_EQ(state.setup_ini.guid, L"11111111-2222-4333-8444-555555555555");
    // 2215 is 0x08A7 in the low word; the high word 0x0A03 does not appear in the file and is
    // added while reading.
    EXPECT_EQ(state.setup_ini.parts.at(L"program").current.version, 0x0A0308A7u);
}

// The only row names a subkey that does not exist, so the folder search fails and there is no
// setup folder in which to look for setup.ini.
TEST_F(InstallationTest, NoFoldersNoInstallation) {
    const installation_keys nowhere{{{key.subkey() + L"\\absent", L"ProgramFolder", L"DataFolder"}}, key.subkey()};
    EXPECT_FALSE(zel::rigwell::detail::read_installation(state, nowhere));
}

// What the rows share is that none gives an installed version: the file is absent, has no program
// section, has no version line, or has 4294967295 (0xFFFFFFFF), which counts as no version. That
// is the condition for a restore; a missing edition alone is not enough.
TEST_F(InstallationTest, MissingOrUnusableSetupIniIsRestoredFromAUsableBackup) {
    const struct {
        const char* name;
        const char* file;  // null: no setup.ini
    } rows[] = {
        {"missing", nullptr},
        {"no edition", "[Common]\nProductId=velmora-av\n"},
        {"no program version", "[Common]\nEdition=1\nProductId=velmora-av\n[parts.program.current]\nname=p\n"
                               "[parts.program.groups]\ng=1\n"},
        {"program version 0xFFFFFFFF", "[Common]\nEdition=1\nProductId=velmora-av\n[parts.program.current]\n"
                                       "name=p\nversion=4294967295\n[parts.program.groups]\ng=1\n"},
    };
    // Set once for all rows: a restore copies the backup and leaves it in the registry for the
    // next time.
    ASSERT_TRUE(key.set_binary(L"SetupIniBackup", backup_ini));
    for (const auto& row : rows) {
        // The result is ignored because the first row has nothing to delete. In that row the setup
        // folder does not exist yet either, so the restore has to create the folder as well as the
        // file.
        DeleteFileW(ini_path().c_str());
        if (row.file != nullptr) {
            ASSERT_TRUE(zel::test_support::write_text(ini_path(), row.file)) << row.name;
        }
        state = State();
        ASSERT_TRUE(read()) << row.name;
        // The restored file must equal the backup byte for byte. The checks after it show that the
        // record comes from the restored text: edition 2, its build id, 720 as 0x050002D0, and the
        // launcher from its [NewInstaller] section.
        EXPECT_EQ(zel::test_support::read_shared(ini_path()), backup_ini) << row.name;
        EXPECT_EQ(state.setup_ini.edition, 2) << row.name;
        EXPECT_EQ(state.setup_ini.build_id, L"from-backup") << row.name;
        EXPECT_EQ(state.setup_ini.parts.at(L"program").current.version, 0x050002D0u) << row.name;
        EXPECT_EQ(state.launcher_path, program.file(L"setup\\Next\\go.exe")) << row.name;
    }
}

// A setup.ini whose lines end with CR alone (another program's) is read whole, as the profile
// functions read it: its newer version is kept over an older backup, in the file and in the
// record, and without a backup the installation is still read.
TEST_F(InstallationTest, SetupIniWithCarriageReturnsOnlyIsReadWhole) {
    const std::string cr_only = "[Common]\rEdition=1\rProductId=velmora-av\r[parts.program.current]\rname=prog\r"
                                "version=386537414\r[parts.program.groups]\rcore=1\r";
    const std::string older_backup = "[Common]\r\nEdition=1\r\nProductId=velmora-av\r\n[parts.program.current]\r\n"
                                     "name=prog\r\nversion=386000000\r\n[parts.program.groups]\r\ncore=1\r\n";
    // Asks the profile function first, as the reference for what such a file means. If it did not
    // see the version here, the comparison with the state below would have no basis.
    ASSERT_TRUE(zel::test_support::write_text(ini_path(), cr_only));
    wchar_t version[32] = {};
    GetPrivateProfileStringW(L"parts.program.current", L"version", L"", version, 32, ini_path().c_str());
    ASSERT_STREQ(version, L"386537414");

    // The backup is usable but older, 386000000 against 386537414. A reader that took the CR-only
    // file for one long line would find no version and put the older text in its place.
    ASSERT_TRUE(key.set_binary(L"SetupIniBackup", older_backup));
    ASSERT_TRUE(read());
    EXPECT_EQ(zel::test_support::read_shared(ini_path()), cr_only);
    EXPECT_EQ(state.setup_ini.parts.at(L"program").current.version, 386537414u);

    // This key never gets a SetupIniBackup value, so the second read can succeed only by
    // understanding the file itself.
    const test_registry_key no_backup;
    keys.backup_subkey = no_backup.subkey();
    state = State();
    ASSERT_TRUE(read());
    EXPECT_EQ(state.setup_ini.parts.at(L"program").current.version, 386537414u);
}

// The file has no version, so every row reaches the point where a restore is considered, and it is
// the backup that must be turned down. Each row is tried with an unusable file, which must stay as
// it is, and with no file, which must not be created.
TEST_F(InstallationTest, UnusableOrMissingBackupLeavesSetupIniAlone) {
    const std::string unusable = "[Common]\nEdition=0\nProductId=velmora-av\n";
    std::string nested_backup = backup_ini + "[a";
    // The header starts with one level and the loop adds max_section_depth more, which makes it
    // one level too deep. The text before it is the usable backup, so depth is the only reason to
    // refuse it. The string must be finished before the table below takes its c_str().
    for (std::size_t level = 0; level < zel::ini::max_section_depth; ++level) {
        nested_backup += ".a";
    }
    nested_backup += "]\nk=v\n";
    const struct {
        const char* name;
        const char* backup;  // null: no backup value
        // Given explicitly because the garbage row contains a zero byte: its length is 6, but a
        // search for the terminator would stop after 4.
        size_t size;
    } rows[] = {
        {"no backup", nullptr, 0},
        {"empty backup", "", 0},
        {"backup without edition", "[Common]\nProductId=velmora-av\n", 30},
        {"binary garbage", "\x01\x02\xFF\xFE\x00\x41", 6},
        {"usable but nested too deep", nested_backup.c_str(), nested_backup.size()},
    };
    for (const auto& row : rows) {
        test_registry_key backup_key;
        // A null pointer writes no value at all, while the empty string writes a value of length
        // 0; both cases must end without a restore. The key is new for each row, so no earlier
        // backup remains.
        if (row.backup != nullptr) {
            ASSERT_TRUE(backup_key.set_binary(L"SetupIniBackup", std::string(row.backup, row.size))) << row.name;
        }
        keys.backup_subkey = backup_key.subkey();
        ASSERT_TRUE(zel::test_support::write_text(ini_path(), unusable)) << row.name;
        state = State();
        EXPECT_FALSE(read()) << row.name;
        EXPECT_EQ(zel::test_support::read_shared(ini_path()), unusable) << row.name;

        DeleteFileW(ini_path().c_str());
        EXPECT_FALSE(read()) << row.name;
        EXPECT_FALSE(zel::test_support::file_exists(ini_path())) << row.name;
    }
}

// The text has no version line and the backup is usable, so this file would be restored if it
// could be opened. The failure to open it must not be treated like a missing or unusable file.
TEST_F(InstallationTest, SetupIniHeldByAnotherProgramIsNeverRestored) {
    const std::string in_use = "[Common]\nEdition=1\nProductId=velmora-av\nBuildId=installer-writes\n";
    ASSERT_TRUE(zel::test_support::write_text(ini_path(), in_use));
    ASSERT_TRUE(key.set_binary(L"SetupIniBackup", backup_ini));
    {
        // Another program holds the file without sharing: the load gives up after its retries.
        const zel::win::unique_handle holder(
            CreateFileW(ini_path().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        // A share mode of 0 makes other opens fail while this handle lives. The block ends before
        // the file is compared, since the handle has to be closed for that read to work.
        ASSERT_TRUE(holder);
        EXPECT_FALSE(read());
    }
    EXPECT_EQ(zel::test_support::read_shared(ini_path()), in_use);
}

// setup.ini as other programs write it, against an older backup: the profile functions read the
// installed version from each, and so does the state, which leaves the file as it is.
TEST_F(InstallationTest, SetupIniReadByTheProfileFunctionsIsReadAlikeAndNeverRestored) {
    const struct {
        const char* name;
        const char* file;
    } rows[] = {
        {"blanks around '='", "[Common]\r\nEdition = 1\r\nProductId = velmora-av\r\n[parts.program.current]\r\n"
                              "name = prog\r\nversion = 386537414\r\n[parts.program.groups]\r\ncore = 1\r\n"},
        {"indented lines", "  [Common]\r\n  Edition=1\r\n\tProductId=velmora-av\r\n[parts.program.current]\r\n"
                           "  name=prog\r\n  version=386537414\r\n [parts.program.groups]\r\n core=1\r\n"},
        {"headers with a blank after them", "[Common] \r\nEdition=1\r\nProductId=velmora-av\r\n"
                                            "[parts.program.current]\t\r\nname=prog\r\nversion=386537414\r\n"
                                            "[parts.program.groups] \r\ncore=1\r\n"},
        {"quoted values", "[Common]\r\nEdition=\"1\"\r\nProductId=\"velmora-av\"\r\n[parts.program.current]\r\n"
                          "name='prog'\r\nversion=\"386537414\"\r\n[parts.program.groups]\r\ncore=1\r\n"},
        // An installer still writing the file: what it has written gives the installed version.
        {"cut after the version line", "[Common]\r\nEdition=1\r\nProductId=velmora-av\r\n[parts.program.groups]\r\n"
                                       "core=1\r\n[parts.program.current]\r\nname=prog\r\nversion=386537414\r\n"
                                       "time=17000\r\n[parts.vps.curr"},
    };
    const std::string older_backup = "[Common]\r\nEdition=1\r\nProductId=velmora-av\r\n[parts.program.current]\r\n"
                                     "name=prog\r\nversion=386000000\r\n[parts.program.groups]\r\ncore=1\r\n";
    // Every file below holds 386537414, so a wrong restore would show twice: in the bytes of the
    // file and as version 386000000 in the record.
    ASSERT_TRUE(key.set_binary(L"SetupIniBackup", older_backup));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(zel::test_support::write_text(ini_path(), row.file));
        // The expected values are taken from the profile functions at run time and not written
        // out, so the state is measured against the platform's own reading. The check on the
        // version makes sure that both sides do not merely agree on finding nothing.
        const std::wstring version =
            zel::test_support::profile_value(ini_path(), L"parts.program.current", L"version");
        ASSERT_EQ(version, L"386537414");
        state = State();
        ASSERT_TRUE(read());
        EXPECT_EQ(zel::test_support::read_shared(ini_path()), row.file);
        EXPECT_EQ(state.setup_ini.parts.at(L"program").current.version, std::stoul(version));
        // The default of -1 keeps a missing edition apart from an edition of 0. The function
        // returns an unsigned number, so the cast brings -1 back before the comparison.
        EXPECT_EQ(state.setup_ini.edition,
                  static_cast<int32_t>(GetPrivateProfileIntW(L"Common", L"Edition", -1, ini_path().c_str())));
        EXPECT_EQ(state.setup_ini.setup_product_id,
                  zel::test_support::profile_value(ini_path(), L"Common", L"ProductId"));
        EXPECT_EQ(state.setup_ini.parts.at(L"program").current.name,
                  zel::test_support::profile_value(ini_path(), L"parts.program.current", L"name"));
    }
}

// A setup.ini that gives the installed version is the installer's, even when it lacks what the
// rest of the installation needs: it is never replaced by the backup, and the read fails.
TEST_F(InstallationTest, SetupIniThatGivesTheInstalledVersionIsNeverRestored) {
    // Both give a version but are unusable: the first has edition 0, the second breaks off inside
    // the header of the groups section, so it has no groups.
    const char* const files[] = {
        "[Common]\nEdition=0\nProductId=velmora-av\n[parts.program.current]\nname=p\nversion=5\n"
        "[parts.program.groups]\ng=1\n",
        "[Common]\r\nEdition=1\r\nProductId=velmora-av\r\n[parts.program.current]\r\nname=prog\r\n"
        "version=386537414\r\n[parts.program.gro",
    };
    // The backup is usable on purpose: the version in the file is then the only thing that
    // prevents the restore.
    ASSERT_TRUE(key.set_binary(L"SetupIniBackup", backup_ini));
    for (const char* file : files) {
        SCOPED_TRACE(file);
        ASSERT_TRUE(zel::test_support::write_text(ini_path(), file));
        state = State();
        // Has to exist before the read to collect what it logs. The read returns false for several
        // reasons, and the warning is what shows that this refusal was the cause.
        const zel::test_support::tag_records records(L"rigwell");
        EXPECT_FALSE(read());
        EXPECT_EQ(zel::test_support::read_shared(ini_path()), file);
        EXPECT_TRUE(has_line_with(records.lines(), L"warning setup.ini gives the installed version but not all of the "
                                                   L"installation; not restored from SetupIniBackup"))
            << testing::PrintToString(records.lines());
    }
}

// An installer cut off writing setup.ini before the version line: the profile functions give no
// installed version, so the usable backup takes its place.
TEST_F(InstallationTest, SetupIniCutBeforeTheVersionLineIsRestored) {
    // The groups are written before the program section, so the cut takes away the version and
    // nothing else. The leftover "vers" has no '=' and must not count as a version.
    const std::string cut = "[Common]\r\nEdition=1\r\nProductId=velmora-av\r\n[parts.program.groups]\r\ncore=1\r\n"
                            "[parts.program.current]\r\nname=prog\r\nvers";
    ASSERT_TRUE(zel::test_support::write_text(ini_path(), cut));
    // Confirms with the profile functions that the version is absent, which is the condition that
    // allows the restore.
    ASSERT_EQ(zel::test_support::profile_value(ini_path(), L"parts.program.current", L"version"),
              zel::test_support::profile_missing);
    ASSERT_TRUE(key.set_binary(L"SetupIniBackup", backup_ini));
    ASSERT_TRUE(read());
    EXPECT_EQ(zel::test_support::read_shared(ini_path()), backup_ini);
    EXPECT_EQ(state.setup_ini.parts.at(L"program").current.version, 0x050002D0u);
}

// A setup.ini that is a link to another file, or a file with a second name, is never restored:
// the file it leads to stays as it was. A file of its own, once its second name is gone, is
// restored.
TEST_F(InstallationTest, SetupIniAsALinkIsNeverRestored) {
    // An assertion and not a skip: outside Wine the test fails, so the link rules cannot go
    // unchecked unnoticed.
    ASSERT_TRUE(zel::test_support::under_wine()) << "the links are made with Linux calls";
    using zel::test_support::unix_link;
    // Has no installed version, so as an ordinary setup.ini it would be restored. The refusals
    // below can then come only from the link.
    const std::string users_file = "[user]\r\nmine=1\r\n";
    ASSERT_TRUE(key.set_binary(L"SetupIniBackup", backup_ini));
    const scratch_folder elsewhere;
    const std::wstring target = elsewhere.file(L"users.ini");
    // Needed because this test makes a link at the setup.ini path before write_text has had a
    // chance to create the folder.
    ASSERT_TRUE(CreateDirectoryW(program.file(L"setup").c_str(), nullptr)) << GetLastError();
    for (const auto kind : {unix_link::kind::symbolic, unix_link::kind::hard}) {
        SCOPED_TRACE(kind == unix_link::kind::hard ? "a hard link" : "a symbolic link");
        ASSERT_TRUE(zel::test_support::write_text(target, users_file));
        {
            // The first path is the new name and the second the existing file. The link lives as
            // long as this object; its removal at the end of the block frees the path for the next
            // kind.
            const unix_link link(ini_path(), target, kind);
            ASSERT_TRUE(link.made()) << link.error();
            state = State();
            const zel::test_support::tag_records records(L"rigwell");
            EXPECT_FALSE(read());
            // The code in the warning tells the two refusals apart: ERROR_TOO_MANY_LINKS for a
            // file with a second name, refused_as_link for a symbolic link.
            EXPECT_TRUE(has_line_with(records.lines(), L"warning setup.ini is not restored from SetupIniBackup (code " +
                                                           std::to_wstring(kind == unix_link::kind::hard
                                                                               ? ERROR_TOO_MANY_LINKS
                                                                               : zel::files::refused_as_link)))
                << testing::PrintToString(records.lines());
        }
        // Read through its own path after the link is gone. A restore that wrote through either
        // kind of link would have changed this file.
        EXPECT_EQ(zel::test_support::read_shared(target), users_file);
        EXPECT_FALSE(zel::test_support::file_exists(ini_path()));
    }
    ASSERT_TRUE(zel::test_support::write_text(ini_path(), users_file));
    {
        // Here setup.ini is the original and the second name is made beside it, then removed at
        // the end of the block. The file is back to one name when it is read, so the restore must
        // go by its present state and not by its past.
        const unix_link second(elsewhere.file(L"second.ini"), ini_path(), unix_link::kind::hard);
        ASSERT_TRUE(second.made()) << second.error();
    }
    state = State();
    ASSERT_TRUE(read());
    EXPECT_EQ(zel::test_support::read_shared(ini_path()), backup_ini);
    // The target had the same text as setup.ini but is a separate file, so the restore must not
    // reach it.
    EXPECT_EQ(zel::test_support::read_shared(target), users_file);
}

} // namespace
