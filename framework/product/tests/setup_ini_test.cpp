// The installer's setup.ini record: reset, every section it reads, the build-number packing,
// values that cannot be read, and a seeded run of random input.
#include "framework/product/installer/setup_ini.h"

#include "framework/core/ini/ini_section.h"
#include "framework/product/installer/installer_state.h"
#include "framework/core/log/log_client.h"
#include "framework/product/tests/state_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cwctype>
#include <random>

namespace {

using zel::rigwell::DelayedEntry;
using zel::rigwell::pack_build_number;
using zel::rigwell::SetupIni;

// Parses a text in memory and applies it to a freshly reset record, without touching a file. Tests
// that need the record as it was before, or that apply twice, do these steps themselves.
SetupIni parsed(const std::wstring& text) {
    zel::ini::section root;
    root.parse(text);
    SetupIni ini;
    ini.apply(root);
    return ini;
}

// The arguments are not cut to their fields, so build must not exceed 0xFFFF or it would spill
// into minor. For example version(10, 3, 2215) is 0x0A0308A7.
constexpr uint32_t version(uint32_t major, uint32_t minor, uint32_t build) {
    return (major << 24) | (minor << 16) | build;
}

// Accepts the 8-4-4-4-12 form in lower case without braces. The length is checked first, so the
// loop needs to test only positions 8, 13, 18 and 23 for a dash and the others for a hex digit.
bool is_lower_guid(const std::wstring& text) {
    if (text.size() != 36) {
        return false;
    }
    for (size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        // The condition is true for a wrong character: at a dash position for anything but a dash,
        // elsewhere for anything but 0-9 or a-f.
        if (dash ? text[i] != L'-' : !(std::iswdigit(text[i]) || (text[i] >= L'a' && text[i] <= L'f'))) {
            return false;
        }
    }
    return true;
}

TEST(SetupIniTest, ResetMakesANewGuidAndEmptyRecord) {
    const SetupIni first;
    const SetupIni second;
    EXPECT_TRUE(is_lower_guid(first.guid));
    // Two records made right after each other must differ, so the GUID cannot come from the clock
    // or from a constant alone.
    EXPECT_NE(first.guid, second.guid);
    // The exact time is not known here. The bound only shows that a present-day time was stored
    // and not 0.
    EXPECT_GT(first.guid_created, 1600000000);
    EXPECT_FALSE(first.persistent_guid.empty());
    EXPECT_EQ(first.edition, -1);
    EXPECT_EQ(first.new_edition, -1);
    EXPECT_EQ(first.real_edition, -1);
    EXPECT_TRUE(first.setup_product_id.empty());
    EXPECT_TRUE(first.launcher.empty());
    EXPECT_TRUE(first.parts.empty());
    EXPECT_FALSE(first.debug);
    EXPECT_FALSE(first.delayed_needed);
}

TEST(SetupIniTest, CommonAndInstallerSectionsFillTheirMembers) {
    // The section and the first key are in lower case here, while other tests write [Common] and
    // GUID: names are found whatever their case.
    const SetupIni ini = parsed(L"[common]\n"
                                L"guid=0f0e0d0c-0000-4000-8000-000000000001\n"
                                L"GuidCreated=1700000000\n"
                                L"Edition=12\nRealEdition=3\nNewEdition=15\n"
                                L"SubEdition=sub\nNewSubEdition=newsub\nProductId=velmora-av\n"
                                L"BuildId=b-77\nCookie=c00kie\nDebug=2\nPsh=p5h\nGaCid=ga.1\n"
                                L"NewDirectoryName=Ignored\n"
                                L"[NewInstaller]\nDirectory=Next\nLauncher=launch.exe\nParams=/quiet\n");
    EXPECT_EQ(ini.guid, L"0f0e0d0c-0000-4000-8000-000000000001");
    EXPECT_EQ(ini.guid_created, 1700000000);
    EXPECT_EQ(ini.edition, 12);
    EXPECT_EQ(ini.real_edition, 3);
    EXPECT_EQ(ini.new_edition, 15);
    EXPECT_EQ(ini.subedition, L"sub");
    EXPECT_EQ(ini.new_subedition, L"newsub");
    EXPECT_EQ(ini.setup_product_id, L"velmora-av");
    EXPECT_EQ(ini.build_id, L"b-77");
    EXPECT_EQ(ini.cookie, L"c00kie");
    // Debug=2 counts as on: a number other than 0 is enough, it need not be 1.
    EXPECT_TRUE(ini.debug);
    EXPECT_EQ(ini.psh, L"p5h");
    EXPECT_EQ(ini.gacid, L"ga.1");
    // The Directory key of [NewInstaller] goes before NewDirectoryName of [Common], which is why
    // "Ignored" does not appear.
    EXPECT_EQ(ini.launch_directory, L"Next");
    EXPECT_EQ(ini.launcher, L"launch.exe");
    EXPECT_EQ(ini.launcher_params, L"/quiet");
}

TEST(SetupIniTest, MissingKeysGiveTheirDefaults) {
    zel::ini::section root;
    root.parse(L"[Common]\nEdition=1\n");
    SetupIni ini;
    // Taken before apply, because the GUID differs for each new record and cannot be written down
    // as an expected value.
    const std::wstring reset_guid = ini.guid;
    ini.apply(root);
    EXPECT_EQ(ini.guid, reset_guid);
    // GUID and time are treated differently: the GUID made by the reset stays, but the creation
    // time made with it is replaced by 0 when the key is missing.
    EXPECT_EQ(ini.guid_created, 0);
    EXPECT_EQ(ini.launch_directory, L"New");
    EXPECT_EQ(ini.launcher, L"rigwell.exe");
    EXPECT_TRUE(ini.launcher_params.empty());
    EXPECT_FALSE(ini.debug);
    // Without [parts] only "program" and "vps" exist, both empty.
    ASSERT_EQ(ini.parts.size(), 2u);
    EXPECT_EQ(ini.parts.at(L"program"), zel::rigwell::PartInfo{});
    EXPECT_EQ(ini.parts.at(L"vps"), zel::rigwell::PartInfo{});

    // An empty Directory counts as missing, and NewDirectoryName is then tried before the default
    // "New".
    EXPECT_EQ(parsed(L"[Common]\nNewDirectoryName=Upd\n[NewInstaller]\nDirectory=\n").launch_directory, L"Upd");
}

// The text is split at commas, empty fields are dropped, and each remaining one gives its leading
// number or 0. "3,,12,x" becomes 3, 12, 0, while "5abc, 9" becomes 5, 9, with the blank before the
// 9 skipped.
TEST(SetupIniTest, PreviousEditionsTakeEachFieldsLeadingNumber) {
    struct row {
        const wchar_t* text;
        std::vector<uint32_t> expected;
    };
    const row rows[] = {
        {L"3,,12,x", {3, 12, 0}},
        {L"", {}},
        {L"7", {7}},
        {L"5abc, 9", {5, 9}},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(parsed(std::wstring(L"[Common]\nPreviousEditions=") + rows[i].text + L"\n").previous_editions,
                  rows[i].expected)
            << "row " << i;
    }
}

TEST(SetupIniTest, DelayedInstallationEntries) {
    // The command line is stored as Base64 of UTF-16LE text, so each character takes two bytes
    // before encoding: the 17 characters of "setup.exe /silent" are 34 bytes and 48 Base64
    // characters.
    const SetupIni ini = parsed(L"[DelayedInstallation]\nIsNeeded=1\n"
                                L"CmdLine=cwBlAHQAdQBwAC4AZQB4AGUAIAAvAHMAaQBsAGUAbgB0AA==\n"
                                L"[DelayedInstallation.0]\nSetupStartType=Toaster\n"
                                L"[DelayedInstallation.2]\nSetupStartType=toaster\nUiStartType=WELCOME\n"
                                L"[DelayedInstallation.2.Components]\nfw=\nav=1\n"
                                L"[DelayedInstallation.3]\nSetupStartType=ShellIcon\nUiStartType=Silent\n"
                                L"[DelayedInstallation.4]\nSetupStartType=Loud\nUiStartType=Other\n"
                                L"[DelayedInstallation.x]\nSetupStartType=Toaster\n");
    EXPECT_TRUE(ini.delayed_needed);
    EXPECT_EQ(ini.delayed_cmd_line, L"setup.exe /silent");
    // Five sections have a start type, three become entries: the ones numbered 0 and x are left
    // out. The number in the section name is the key of the entry, not its position in the file.
    ASSERT_EQ(ini.delayed_entries.size(), 3u);
    // The start types are numbers in the record and are matched without letter case: "toaster"
    // gives 2 and "WELCOME" 3. Components count by their names alone, so fw is there although its
    // value is empty.
    EXPECT_EQ(ini.delayed_entries.at(2), (DelayedEntry{2, 3, {L"av", L"fw"}}));
    EXPECT_EQ(ini.delayed_entries.at(3), (DelayedEntry{1, 4, {}}));
    // Unknown words are no reason to drop the entry: "Loud" and "Other" fall back to 1 and 2.
    EXPECT_EQ(ini.delayed_entries.at(4), (DelayedEntry{1, 2, {}}));

    const SetupIni absent = parsed(L"[Common]\nEdition=1\n");
    EXPECT_FALSE(absent.delayed_needed);
    EXPECT_TRUE(absent.delayed_entries.empty());
}

// Bad Base64 gives an empty command line as a whole, not the part decoded up to the error. An odd
// byte at the end is milder: it is half a character, so it alone is dropped and "ab" remains.
TEST(SetupIniTest, CommandLineThatIsNoBase64IsEmpty) {
    const struct {
        const wchar_t* cmd_line;
        const wchar_t* expected;
    } rows[] = {
        {L"cwBlAHQAdQBwAC4AZQB4AGUAIAAvAHMAaQBsAGUAbgB0AA=", L""},    // length not a multiple of 4
        {L"cwBl*HQAdQBwAC4AZQB4AGUAIAAvAHMAaQBsAGUAbgB0AA==", L""},   // '*' is outside the alphabet
        {L"YQBiAEE=", L"ab"},                                          // odd byte count: last byte dropped
        {L"", L""},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(parsed(std::wstring(L"[DelayedInstallation]\nCmdLine=") + rows[i].cmd_line + L"\n").delayed_cmd_line,
                  rows[i].expected)
            << "row " << i;
    }
}

TEST(SetupIniTest, PartsSectionsFillCurrentLatestAndGroups) {
    const SetupIni ini = parsed(L"[Common]\nEdition=1\n"
                                L"[parts.program.current]\nname=prog\nversion=2215\ntime=1700000001\ndsa=0aFF\n"
                                L"[parts.program.latest]\nname=prog2\nversion=167772160\ntime=5\n"
                                L"[parts.program.groups]\ncore=1\nextra=0\n"
                                L"[parts.vps.current]\nversion=255\n");
    const auto& program = ini.parts.at(L"program");
    EXPECT_EQ(program.current.name, L"prog");
    // The file holds the bare build number 2215. Edition 1 turns it into 10.3.2215, stored as
    // 0x0A0308A7.
    EXPECT_EQ(program.current.version, version(10, 3, 2215));
    EXPECT_EQ(program.current.time, 1700000001);
    // Two hex digits make one byte, and both letter cases are accepted in the same value.
    EXPECT_EQ(program.current.dsa, (std::vector<uint8_t>{0x0A, 0xFF}));
    EXPECT_EQ(program.latest.name, L"prog2");
    EXPECT_EQ(program.latest.version, 167772160u);  // above 0xFFFF: already a full version
    EXPECT_EQ(program.groups, (zel::nocase::name_map<int32_t>{{L"core", 1}, {L"extra", 0}}));
    EXPECT_EQ(ini.parts.at(L"vps").current.version, 255u);  // only "program" and "setup" are packed
}

// Part names ignore letter case, as the profile functions read the sections they head: the
// installer's [parts.Program.*] is the part "program", read once, whatever case asks for it.
TEST(SetupIniTest, PartNamesIgnoreLetterCase) {
    const SetupIni ini = parsed(L"[parts.Program.current]\nname=other\nversion=386537414\n"
                                L"[parts.PROGRAM.groups]\ncore=1\n[parts.VPS.current]\nversion=7\n");
    // The two spellings of "program" must meet in one part. A map that minds the case would hold
    // more than two entries here.
    EXPECT_EQ(ini.parts.size(), 2u);
    EXPECT_EQ(ini.parts.at(L"program").current.name, L"other");
    // Above 0xFFFF, therefore taken as a complete version and not packed: 386537414 is 0x170A17C6.
    EXPECT_EQ(ini.parts.at(L"program").current.version, 386537414u);
    // Group names ignore the letter case just as part names do.
    EXPECT_EQ(ini.parts.at(L"Program").groups.at(L"CORE"), 1);
    EXPECT_EQ(ini.parts.at(L"vps").current.version, 7u);
    EXPECT_TRUE(zel::rigwell::detail::has_installed_version(ini));
}

// An entry of the older section is "name,version,time" with exactly three fields; with two or four
// it is not used. It replaces a release as a whole: when only the name was set, as in the row with
// "own" and no version, name, version and time all come from the older entry.
TEST(SetupIniTest, ProductPartsFillOnlyReleasesWithoutNameOrVersion) {
    struct row {
        const wchar_t* text;
        int32_t edition;
        std::wstring name;
        uint32_t version;
        int64_t time;
    };
    // The last rows mark the limits of the version field. 4294967295 still fits into 32 bits and
    // is kept, 4294967296 does not and counts as 0, and neither stops the name and the time from
    // being read.
    const row rows[] = {
        {L"[product.parts.current]\nprogram=iex,2215,0\n", 1, L"", 0, 0},
        {L"[product.parts.current]\nprogram=prog,2215,123\n", 1, L"prog", version(10, 3, 2215), 123},
        {L"[product.parts.current]\nprogram=prog,2215,123\n", 14, L"prog", version(10, 0, 2215), 123},
        {L"[product.parts.current]\nprogram=prog,2215\n", 1, L"", 0, 0},
        {L"[product.parts.current]\nprogram=prog,2215,1,2\n", 1, L"", 0, 0},
        {L"[parts.program.current]\nname=own\nversion=900\n[product.parts.current]\nprogram=prog,2215,123\n", 1,
         L"own", version(5, 1, 900), 0},
        {L"[parts.program.current]\nname=own\n[product.parts.current]\nprogram=prog,2215,123\n", 1, L"prog",
         version(10, 3, 2215), 123},
        {L"[product.parts.current]\nprogram=prog,,77x\n", 1, L"prog", 0, 77},
        {L"[product.parts.current]\nprogram=prog,abc,5\n", 1, L"prog", 0, 5},
        {L"[product.parts.current]\nprogram=prog,4294967296,5\n", 1, L"prog", 0, 5},
        {L"[product.parts.current]\nprogram=prog,4294967295,5\n", 1, L"prog", 0xFFFFFFFF, 5},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        // The edition is part of the input because it steers the packing: the same entry with
        // build 2215 gives 10.3.2215 for edition 1 and 10.0.2215 for edition 14.
        const SetupIni ini =
            parsed(std::wstring(L"[Common]\nEdition=") + std::to_wstring(rows[i].edition) + L"\n" + rows[i].text);
        const auto& current = ini.parts.at(L"program").current;
        EXPECT_EQ(current.name, rows[i].name) << "row " << i;
        EXPECT_EQ(current.version, rows[i].version) << "row " << i;
        EXPECT_EQ(current.time, rows[i].time) << "row " << i;
    }

    const SetupIni latest = parsed(L"[Common]\nEdition=1\n[product.parts.latest]\nsetup=s,1000,9\nnew=n,7,1\n");
    // Build 1000 with edition 1 falls into the 6.0 range. The part "new" in the next line keeps
    // its plain 7, as it is neither "program" nor "setup", and it exists only because this section
    // names it.
    EXPECT_EQ(latest.parts.at(L"setup").latest.version, version(6, 0, 1000));
    EXPECT_EQ(latest.parts.at(L"new").latest, (zel::rigwell::PartVersion{L"n", 7, 1, {}}));
    EXPECT_TRUE(latest.parts.at(L"setup").current.name.empty());
}

TEST(SetupIniTest, ProductGroupsAndScannerSectionsFillEmptyParts) {
    const SetupIni old_style = parsed(L"[product.groups]\na=5\nb=0\nc=x\n"
                                      L"[products.vps.scanner.current]\nversion=300\ntime=11\n"
                                      L"[products.vps.scanner.latest]\nversion=301\ntime=12\n"
                                      L"[products.vps.scanner.groups]\nscan=2\n");
    // In [product.groups] the numbers are mere switches: 5 becomes 1, and 0 and the unreadable "x"
    // become 0. The scanner groups below are different and keep their number, 2.
    EXPECT_EQ(old_style.parts.at(L"program").groups,
              (zel::nocase::name_map<int32_t>{{L"a", 1}, {L"b", 0}, {L"c", 0}}));
    const auto& vps = old_style.parts.at(L"vps");
    // The scanner section brings a version and a time but no name, and the vps version 300 is not
    // packed.
    EXPECT_EQ(vps.current, (zel::rigwell::PartVersion{L"", 300, 11, {}}));
    EXPECT_EQ(vps.latest, (zel::rigwell::PartVersion{L"", 301, 12, {}}));
    EXPECT_EQ(vps.groups, (zel::nocase::name_map<int32_t>{{L"scan", 2}}));

    // Parts that already have groups keep them.
    const SetupIni new_style = parsed(L"[parts.program.groups]\nown=1\n[product.groups]\na=1\n"
                                      L"[parts.vps.groups]\nmine=3\n[parts.vps.current]\nversion=9\n"
                                      L"[products.vps.scanner.current]\nversion=300\n");
    EXPECT_EQ(new_style.parts.at(L"program").groups, (zel::nocase::name_map<int32_t>{{L"own", 1}}));
    // The version 300 of the old scanner section must not overwrite the 9 that [parts.vps.current]
    // already gave.
    EXPECT_EQ(new_style.parts.at(L"vps").current.version, 9u);
}

// For edition 1 and those treated like it, the build alone picks the major and minor numbers, and
// the rows stand on both sides of each step: 720 and 721, 909 and 910, 1382 and 1383, 1474 and
// 1475, 1995 and 1996, 2021 and 2022, 2208 and 2209, 2214 and 2215. Some editions are fixed
// instead: 20 gives 10.0 even for build 1, and 5 and -1 give 8.0.
TEST(SetupIniTest, BuildNumbersPackByEdition) {
    struct row {
        int32_t edition;
        uint32_t build;
        uint32_t expected;
    };
    // In the last row group 0 stays 0, so "no version" is not turned into a real one, and numbers
    // from 0x10000 up come back unchanged because they are taken as packed already.
    const row rows[] = {
        {2, 720, version(5, 0, 720)},     {1, 1, version(5, 0, 1)},         {1, 721, version(5, 1, 721)},
        {3, 909, version(5, 1, 909)},     {12, 910, version(6, 0, 910)},    {15, 1382, version(6, 0, 1382)},
        {16, 1383, version(7, 0, 1383)},  {19, 1474, version(7, 0, 1474)},  {21, 1475, version(8, 0, 1475)},
        {22, 1995, version(8, 0, 1995)},  {1, 1996, version(9, 0, 1996)},   {1, 2021, version(9, 0, 2021)},
        {1, 2022, version(10, 0, 2022)},  {1, 2208, version(10, 0, 2208)},  {1, 2209, version(10, 2, 2209)},
        {1, 2214, version(10, 2, 2214)},  {1, 2215, version(10, 3, 2215)},  {1, 0xFFFF, version(10, 3, 0xFFFF)},
        {14, 2504, version(10, 0, 2504)}, {17, 2505, version(10, 2, 2505)}, {18, 2506, version(10, 3, 2506)},
        {20, 1, version(10, 0, 1)},       {5, 100, version(8, 0, 100)},     {-1, 2215, version(8, 0, 2215)},
        {1, 0, 0},                        {1, 0xFFFFFFFF, 0xFFFFFFFF},      {1, 0x10000, 0x10000},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(pack_build_number(rows[i].edition, rows[i].build), rows[i].expected) << "row " << i;
    }
}

// Applying twice works on the same record, so the setup part of the first text is still there the
// second time. Its version is then 0x0A0308A7, above 0xFFFF, and must stay. Packing the build
// again for edition 14 would turn 10.3 into 10.0.
TEST(SetupIniTest, SecondParseDoesNotPackAgain) {
    zel::ini::section root;
    root.parse(L"[Common]\nEdition=1\n[parts.setup.current]\nname=s\nversion=2215\n");
    SetupIni ini;
    ini.apply(root);
    zel::ini::section again;
    again.parse(L"[Common]\nEdition=14\n");
    ini.apply(again);
    EXPECT_EQ(ini.parts.at(L"setup").current.version, version(10, 3, 2215));
}

TEST(SetupIniTest, ValuesThatCannotBeReadCountAsAbsent) {
    const SetupIni ini = parsed(L"[Common]\nEdition=abc\nGuidCreated=soon\nDebug=yes\nProductId=velmora-av\n"
                                L"[parts.program.current]\nname=prog\nversion=abc\ntime=later\ndsa=0g\n"
                                L"[parts.program.latest]\nname=prog\nversion=-1\ndsa=abc\n"
                                L"[parts.program.groups]\ng=many\n"
                                L"[parts.setup.current]\nname=s\nversion=99999999999\ndsa=00112233\n");
    // An unreadable number falls back to the default of its own member, which is -1 for the
    // edition but 0 for the creation time.
    EXPECT_EQ(ini.edition, -1);
    EXPECT_EQ(ini.guid_created, 0);
    EXPECT_FALSE(ini.debug);
    EXPECT_EQ(ini.setup_product_id, L"velmora-av");
    const auto& program = ini.parts.at(L"program");
    EXPECT_EQ(program.current, (zel::rigwell::PartVersion{L"prog", 0, 0, {}}));
    // The text "-1" is readable and wraps to the largest 32-bit number, whereas "abc" in the
    // current release gave 0.
    EXPECT_EQ(program.latest.version, 0xFFFFFFFFu);  // the installer's "no version"
    EXPECT_TRUE(program.latest.dsa.empty());         // odd length
    EXPECT_EQ(program.groups.at(L"g"), 0);
    // The parse went on past the bad values.
    EXPECT_EQ(ini.parts.at(L"setup").current.version, 0u);
    EXPECT_EQ(ini.parts.at(L"setup").current.dsa, (std::vector<uint8_t>{0x00, 0x11, 0x22, 0x33}));
}

TEST(SetupIniTest, UnreadableValuesAreLoggedAsWarnings) {
    // This is the default logger that other code in the process writes to as well, so the test has
    // to undo its change to it before it ends.
    const std::shared_ptr<zel::log::ILogger> logger = zel::log::get_default_logger();
    ASSERT_TRUE(logger);
    const zel::test_support::scratch_folder folder;
    // Opened for writing and reading, since the same stream is read back further down.
    FILE* const stream = _wfopen(folder.file(L"warnings.log").c_str(), L"w+b");
    ASSERT_NE(stream, nullptr);
    logger->set_stream(stream, zel::log::level::warning);
    parsed(L"[parts.x.current]\ndsa=0g\n[product.parts.latest]\nsetup=s,many,1\n");
    // The logger must let go of the stream before it is read and closed, or a later message would
    // be written to a closed FILE.
    logger->set_stream(nullptr, zel::log::level::off);
    std::string text(4096, '\0');
    // The C library requires a repositioning between writing to a stream and reading from it, and
    // the reading has to start at the first message.
    std::rewind(stream);
    // The text shrinks to the bytes really read. A log longer than 4096 bytes would be cut here,
    // which could hide a message that the checks below look for.
    text.resize(std::fread(text.data(), 1, text.size(), stream));
    std::fclose(stream);
    // A warning quotes the section, the key and the value as they stand in the file, so that the
    // bad line can be found.
    EXPECT_NE(text.find("[parts.x.current] dsa='0g' cannot be read"), std::string::npos) << text;
    EXPECT_NE(text.find("[product.parts.latest] setup='s,many,1' cannot be read"), std::string::npos) << text;
    EXPECT_NE(text.find("rigwell"), std::string::npos) << text;
}

TEST(SetupIniTest, ParseReadsTheFileOrChangesNothing) {
    zel::test_support::scratch_folder folder;
    SetupIni ini;
    ini.folder = folder.path();
    ini.ini_path = folder.file(L"setup.ini");
    // A copy of the whole record, compared after the failed parse. It shows that not even the GUID
    // was made anew.
    const SetupIni before = ini;
    // Cleared so that the code checked below can only have been set by parse().
    SetLastError(0);
    EXPECT_FALSE(ini.parse());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(ini, before);

    // UTF-16LE with its byte-order mark, CR LF lines, as the installer writes it.
    const std::wstring text = L"[Common]\r\nEdition=2\r\nProductId=velmora-av\r\n";
    std::string bytes = "\xFF\xFE";
    // On Windows wchar_t has two bytes with the low one first, so the memory of the string is
    // already the UTF-16LE text that follows the mark FF FE.
    bytes.append(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
    ASSERT_TRUE(zel::test_support::write_file(ini.ini_path, bytes));
    // The same object that failed a moment ago reads the file now, so a failed parse does not make
    // it unusable.
    EXPECT_TRUE(ini.parse());
    EXPECT_EQ(ini.edition, 2);
    EXPECT_EQ(ini.setup_product_id, L"velmora-av");
}

// Random setup.ini texts built from the names the parser looks for and hostile values: the
// parse must end normally every time.
TEST(SetupIniTest, RandomInputNeverEscapesTheParse) {
    // Besides real names the lists hold broken ones, such as an empty section name,
    // "parts..current" with no part name, and an empty key.
    const std::vector<std::wstring> sections = {
        L"Common", L"NewInstaller", L"DelayedInstallation", L"DelayedInstallation.1",
        L"DelayedInstallation.2.Components", L"parts.program.current", L"parts.program.latest", L"parts.setup.current", L"parts.program.groups",
        L"parts.x.groups", L"product.parts.current", L"product.parts.latest", L"product.groups",
        L"products.vps.scanner.current", L"products.vps.scanner.groups", L"", L"parts..current"};
    const std::vector<std::wstring> keys = {
        L"GUID", L"GuidCreated", L"Edition", L"PreviousEditions", L"CmdLine", L"IsNeeded", L"SetupStartType",
        L"UiStartType", L"name", L"version", L"time", L"dsa", L"program", L"setup", L"vps", L"Directory", L""};
    // The characters include those that have a meaning in the format, such as =, comma, brackets
    // and semicolon, plus 0xFFFF and half of a surrogate pair, which is no valid character by
    // itself.
    const std::wstring alphabet = L"0123456789abcdefxyzABC=,.-+/ \t[];\x00e9\xFFFF\xD800";
    // The seed is fixed so that a failing run number can be reached again by running the test once
    // more.
    std::mt19937 random(20261212);
    // Gives an index from 0 to count - 1. The count must not be 0, since the subtraction would
    // wrap to the largest size_t and the index would lie outside the list. The generator is
    // captured by reference, so each call moves it on.
    const auto pick = [&random](size_t count) { return std::uniform_int_distribution<size_t>(0, count - 1)(random); };
    const auto start = std::chrono::steady_clock::now();
    int runs = 0;
    for (; runs < 10000; ++runs) {
        std::wstring text;
        const size_t lines = pick(30);
        for (size_t line = 0; line < lines; ++line) {
            // About one line in four is a section header. Keys can thus come before the first
            // header, and a section can appear twice or stay empty.
            if (pick(4) == 0) {
                text += L"[" + sections[pick(sections.size())] + L"]\n";
                continue;
            }
            std::wstring value;
            // Between 0 and 23 characters, so empty values occur as well.
            const size_t length = pick(24);
            for (size_t c = 0; c < length; ++c) {
                value += alphabet[pick(alphabet.size())];
            }
            text += keys[pick(keys.size())] + L"=" + value + L"\n";
        }
        try {
            parsed(text);
        } catch (const std::exception& e) {
            // FAIL leaves the test at once, and the run number tells how far the fixed sequence
            // had come.
            FAIL() << "run " << runs << " threw " << e.what();
        }
    }
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    // The time is only printed, not checked, so a slow machine cannot fail the test.
    std::printf("%d random setup.ini texts parsed in %lld ms\n", runs, static_cast<long long>(milliseconds));
}

} // namespace
