// The product-state record: construction, the framework and installer sources, an installer
// product read end to end from registry and folder fixtures, the shared record, the settings
// file name and the packed versions.
#include "framework/product/setup_info/setup_info.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/files/path_text.h"
#include "framework/core/files/shell_folders.h"
#include "framework/core/ini/ini_one_shot.h"
#include "framework/product/folders/product_folders.h"
#include "framework/product/identity/product_info.h"
#include "framework/product/installer/program_versions.h"
#include "framework/product/nimbrel/nimbrel_files.h"
#include "framework/product/settings_file_name.h"
#include "framework/product/setup_info/setup_info_sources.h"
#include "framework/product/setup_info/shared_record.h"
#include "framework/core/tests/test_threads.h"
#include "framework/product/tests/state_test_support.h"

#include <gtest/gtest.h>

#include <shlobj.h>

namespace {

namespace detail = zel::setup_info::detail;
using zel::test_support::scratch_folder;
using zel::test_support::write_text;

// Length and alphabet are both checked, and lower-case digits fail. Note that an empty text would
// pass for a length of 0, so callers give the real length.
bool is_upper_hex(const std::wstring& text, size_t length) {
    return text.size() == length && text.find_first_not_of(L"0123456789ABCDEF") == std::wstring::npos;
}

TEST(SetupInfoTest, ConstructedRecordIsEmpty) {
    const SetupInfo info;
    EXPECT_TRUE(info.programFolder.empty());
    EXPECT_TRUE(info.installGuid.empty());
    EXPECT_TRUE(info.gacid.empty());
    EXPECT_TRUE(info.previousEditions.empty());
    // The value for "no edition" is -1, because 0 could be taken for an edition number.
    EXPECT_EQ(info.edition, -1);
    EXPECT_FALSE(info.rebootPending);
}

// Brand 1 has a file name of its own, while brands 2 and 4 share "settings.ini". The call without
// an argument uses the brand of the running executable and returns the same string object each
// time.
TEST(SetupInfoTest, SettingsFileNameFollowsTheBrand) {
    EXPECT_EQ(zel::settings::GetSettingsFileName(), L"velmora5.ini");  // this program is velmora-av
    EXPECT_EQ(&zel::settings::GetSettingsFileName(), &zel::settings::GetSettingsFileName());
    EXPECT_EQ(zel::settings::settings_file_name(1), L"velmora5.ini");
    EXPECT_EQ(zel::settings::settings_file_name(2), L"settings.ini");
    EXPECT_EQ(zel::settings::settings_file_name(4), L"settings.ini");
}

// A program version keeps 8 bits of the first number, 8 of the second and 16 of the third, and
// drops the fourth. 21, 4, 6123 are 0x15, 0x04, 0x17EB, packed as 0x150417EB. Numbers that are too
// large are cut, not clamped: 0x1FF becomes 0xFF and 0x102 becomes 0x02.
TEST(SetupInfoTest, FrameworkVersionsArePacked) {
    EXPECT_EQ(zel::rigwell::pack_program_version({21, 4, 6123, 0}), 0x150417EBu);
    EXPECT_EQ(zel::rigwell::pack_program_version({0x1FF, 0x102, 0xFFFF, 9}), 0xFF02FFFFu);
    EXPECT_EQ(zel::rigwell::pack_definitions_version({0x1FF, 0x102, 0x1003, 0x4FF}), 0xFF0203FFu);
    EXPECT_EQ(zel::rigwell::pack_definitions_version({21, 4, 6123, 1}), 0x1504EB01u);
}

// Written to hold on machines with and without an installed product: the result of state.load()
// decides which branch of expectations applies.
TEST(SetupInfoTest, InstallerVersionQueriesFollowTheInstallerState) {
    zel::rigwell::State state;
    const bool installed = state.load();
    uint32_t program = 0;
    uint32_t definitions = 0;
    EXPECT_EQ(zel::rigwell::GetProgramVersion(&program), installed);
    EXPECT_EQ(zel::rigwell::GetDefinitionsVersion(&definitions), installed);
    // A null pointer is allowed and still answers whether a product is installed.
    EXPECT_EQ(zel::rigwell::GetProgramVersion(nullptr), installed);
    if (installed) {
        EXPECT_EQ(program, state.setup_ini.parts.at(L"program").current.version);
        EXPECT_EQ(definitions, state.setup_ini.parts.at(L"vps").current.version);
    } else {
        // The variables started at 0, so this shows that a failed query writes its "no version"
        // value and does not leave the output untouched.
        EXPECT_EQ(program, 0xFFFFFFFFu);
        EXPECT_EQ(definitions, 0xFFFFFFFFu);
    }
}

TEST(SetupInfoTest, SharedRecordIsLoadedOnce) {
    const std::shared_ptr<SetupInfoHolder> first = SetupInfo::instance();
    const std::shared_ptr<SetupInfoHolder> second = SetupInfo::instance();
    ASSERT_TRUE(first);
    EXPECT_EQ(first.get(), second.get());
    // This text is filled even from an installer state that could not be read, so the check does
    // not depend on an installed product.
    EXPECT_FALSE(first->info.persistentGuid.empty());
}

// A load of the shared record that hangs (a check the first page left at its bound, stuck in the
// product's state): every caller, the one that started the load included, goes on at its bound
// with a record that is not loaded, and the late record serves every later caller.
TEST(SetupInfoTest, AHungSharedLoadHoldsNoCallerBeyondItsBound) {
    // Declared before the record because the load uses both events by reference: they are
    // destroyed after it.
    zel::test_support::test_event entered, release;
    std::atomic<int> loads{0};
    // Stands in for the hung load. It reports its start through "entered" and then blocks until
    // "release" is set. The counter shows later whether a second load was started.
    zel::setup_info::detail::shared_record record([&] {
        ++loads;
        entered.set();
        release.wait(INFINITE);
        auto late = std::make_shared<SetupInfoHolder>();
        late->loaded = true;
        late->info.installGuid = L"late";
        return late;
    });
    const std::chrono::milliseconds bound(300);
    // These live outside the block below, so that they can be read after both background calls are
    // gone.
    std::shared_ptr<SetupInfoHolder> starter_got, other_got;
    {
        zel::test_support::background_call starter([&] { starter_got = record.get(bound); });
        // Waiting here makes sure that the load is already running when the second caller arrives.
        // Without it the two callers could race for who starts the load.
        ASSERT_TRUE(entered.wait(10000));
        zel::test_support::background_call other([&] { other_got = record.get(bound); });
        // The limit of 20 seconds is far above the bound of 300 ms, so a slow machine does not
        // fail the test, while a caller stuck in the load still shows.
        const bool left = starter.finished_within(20000) && other.finished_within(20000);
        EXPECT_TRUE(left) << "a caller waits for the hung load";
        // Set whether or not the callers left in time, since otherwise the load would stay blocked
        // for good and the test could not end.
        release.set();
    }
    ASSERT_TRUE(starter_got && other_got);
    // The callers do not get a null pointer when time runs out but a holder with both flags false,
    // so they can tell it from a loaded record.
    EXPECT_FALSE(starter_got->loaded || starter_got->in_time);
    EXPECT_FALSE(other_got->loaded || other_got->in_time);
    // The load may still be finishing at this point, so this caller gets a generous bound. It must
    // receive the holder made by the first load, recognised by its text "late".
    const std::shared_ptr<SetupInfoHolder> later =
        record.get(zel::test_support::hang_bound(std::chrono::milliseconds(20000)));
    EXPECT_TRUE(later->loaded && later->in_time);
    EXPECT_EQ(later->info.installGuid, L"late");
    // Three calls of get, one load: neither the expired bounds nor the later call started another.
    EXPECT_EQ(loads.load(), 1);
}

// A load that throws is thrown to the caller that started it and made again by the next.
TEST(SetupInfoTest, ASharedLoadThatThrowsIsMadeAgain) {
    std::atomic<int> loads{0};
    zel::setup_info::detail::shared_record record([&] {
        // The counter is read before it is raised, so the first load throws and the second one
        // returns a record.
        if (loads++ == 0) {
            throw zel::exceptions::error(ERROR_FILE_NOT_FOUND, "product-info.xml");
        }
        return std::make_shared<SetupInfoHolder>();
    });
    // The exception passes through get with its type intact, and the record must not remember the
    // failure as its result.
    EXPECT_THROW(record.get(zel::test_support::hang_bound(std::chrono::milliseconds(20000))), zel::exceptions::error);
    EXPECT_TRUE(record.get(zel::test_support::hang_bound(std::chrono::milliseconds(20000))));
    EXPECT_EQ(loads.load(), 2);
}

// A framework product under its own id: its nimbrel.ini in the company's Nimbrel data folder.
class FrameworkSourceTest : public ::testing::Test {
protected:
    // The members are initialised in the order they are declared, and product_folder is computed
    // from id, so id has to stay declared first.
    FrameworkSourceTest()
        : id(zel::test_support::unique_test_name(L"caseloom-test-av")),
          product_folder(zel::files::get_parent_directory(zel::nimbrel::get_product_nimbrel_ini_path(id))) {
        std::filesystem::create_directories(product_folder);
    }

    ~FrameworkSourceTest() override {
        // The form with an error code does not throw on a failed removal. An exception leaving a
        // destructor would end the whole test program.
        std::error_code ignored;
        std::filesystem::remove_all(product_folder, ignored);
    }

    detail::framework_source source() const {
        // The settings path is passed as a function that is called during the load, which lets a
        // test replace it with one that throws. It captures the fixture, so the source must not
        // outlive it.
        return {id, id + L"-vps", [this] { return settings.file(L"velmora5.ini"); }};
    }

    std::wstring id;
    std::wstring product_folder;
    scratch_folder settings;
};

TEST_F(FrameworkSourceTest, FillsFromTheFrameworkFilesAndKeepsTheLiteralTexts) {
    const std::wstring ini = zel::nimbrel::get_product_nimbrel_ini_path(id);
    ASSERT_TRUE(zel::ini::write_string(ini, id, L"product-dir", L"Caseloom Test AV"));
    ASSERT_TRUE(zel::ini::write_string(ini, id, L"company-install-path", L"C:\\Vendor"));
    ASSERT_TRUE(zel::ini::write_string(ini, id, L"install_guid", L"aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee"));
    ASSERT_TRUE(zel::ini::write_string(ini, id, L"cookie", L"c1"));
    ASSERT_TRUE(zel::ini::write_string(ini, id, L"psh", L"p1"));
    ASSERT_TRUE(zel::ini::write_string(ini, id, L"gacid", L"g1"));
    // The edition is read from a section of its own, the id with ".product" appended, unlike the
    // values above.
    ASSERT_TRUE(zel::ini::write_string(ini, id + L".product", L"Edition", L"14"));
    ASSERT_TRUE(write_text(settings.file(L"velmora5.ini"), "[Common]\nDebugLogging=1\n"));

    SetupInfo info;
    ASSERT_TRUE(detail::load_from_framework(info, source()));
    // The program folder is company-install-path, a backslash and product-dir. This product has no
    // separate setup folder, so the two paths below are the same folder.
    EXPECT_EQ(info.programFolder, L"C:\\Vendor\\Caseloom Test AV");
    EXPECT_EQ(info.setupFolder, info.programFolder);
    EXPECT_EQ(info.serversDefPath, info.programFolder);
    // The data folder takes only product-dir from the ini file. Its parent is the common
    // application data folder with the company of this executable, not the "C:\Vendor" written
    // above.
    EXPECT_EQ(info.dataFolder, zel::files::get_shell_folder_path(CSIDL_COMMON_APPDATA) + L"\\" +
                                   zel::product::get_product_info().company + L"\\Caseloom Test AV");
    EXPECT_EQ(info.persistentDataFolder, zel::rigwell::GetPersistentDataDirectory());
    EXPECT_TRUE(info.definitionsFolder.empty());  // no nimbrel.ini for the definitions id
    EXPECT_EQ(info.installGuid, L"aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee");
    EXPECT_EQ(info.cookie, L"c1");
    EXPECT_EQ(info.psh, L"p1");
    EXPECT_EQ(info.gacid, L"g1");
    EXPECT_EQ(info.edition, 14);
    EXPECT_TRUE(info.debugLogging);
    // True although the test writes nothing that asks for it, while an installer product has to
    // say so in servers.def.
    EXPECT_TRUE(info.internalVersion);
    EXPECT_FALSE(info.rebootPending);
    EXPECT_TRUE(is_upper_hex(info.machineId, 64));
    // The framework has none of these; the record carries their names, which peers expect.
    EXPECT_EQ(info.persistentGuid, L"persistentGuid");
    EXPECT_EQ(info.buildId, L"buildId");
    EXPECT_EQ(info.lastProgramUrl, L"lastProgramUrl");
    EXPECT_EQ(info.lastVpsUrl, L"lastVpsUrl");
    EXPECT_EQ(info.mid, L"mid");
    EXPECT_TRUE(info.previousEditions.empty());
    EXPECT_TRUE(info.subEdition.empty());
    EXPECT_EQ(info.pushPinState, 0);
}

TEST_F(FrameworkSourceTest, WithoutProductDirTheFoldersAreEmpty) {
    SetupInfo info;
    // An absent nimbrel.ini is no failure: the load still returns true and leaves what it cannot
    // know empty.
    ASSERT_TRUE(detail::load_from_framework(info, source()));
    // Without product-dir the result must be an empty text, not half a path such as a company
    // folder with nothing behind it.
    EXPECT_TRUE(info.programFolder.empty());
    EXPECT_TRUE(info.setupFolder.empty());
    EXPECT_TRUE(info.serversDefPath.empty());
    EXPECT_TRUE(info.dataFolder.empty());
    EXPECT_FALSE(info.debugLogging);  // no settings file
    // A GUID without braces has 32 hex digits and 4 dashes, which makes 36 characters.
    EXPECT_EQ(info.installGuid.size(), 36u);  // made and stored for the product
}

TEST_F(FrameworkSourceTest, MissingDataFolderOnlySwitchesDebugLoggingOff) {
    detail::framework_source no_data_folder = source();
    // Replaces only the settings path, so the rest of the source is the same as in the other
    // tests. The load has to catch this error itself.
    no_data_folder.settings_file_path = []() -> std::wstring {
        throw zel::exceptions::error(192, "Unable to determine data folder!");
    };
    // The file exists and asks for debug logging. The false expected below can therefore come only
    // from the throwing path, not from a missing setting.
    ASSERT_TRUE(write_text(settings.file(L"velmora5.ini"), "[Common]\nDebugLogging=1\n"));
    SetupInfo info;
    ASSERT_TRUE(detail::load_from_framework(info, no_data_folder));
    EXPECT_FALSE(info.debugLogging);
    // Everything after the settings step is still there.
    EXPECT_TRUE(is_upper_hex(info.machineId, 64));
    EXPECT_EQ(info.buildId, L"buildId");
    EXPECT_EQ(info.mid, L"mid");
}

// An installer product: a State as the installer state hands it over, with its folders in a
// scratch folder.
class InstallerSourceTest : public ::testing::Test {
protected:
    InstallerSourceTest() {
        // Only the setup folder is really created, at the end. The data and sheltra folders are
        // mere texts that the load has to copy.
        state.program_folder = program.path();
        state.setup_folder = program.file(L"setup");
        state.data_folder = program.file(L"data");
        state.sheltra_program_folder = program.file(L"sheltra");
        zel::ini::section root;
        // This text goes straight into the record, without a setup.ini on disk. The vps version
        // 255 is there for the fallback name of the definitions folder.
        root.parse(L"[Common]\nEdition=3\nGUID=12345678-1234-4234-8234-123456789abc\nBuildId=b9\nCookie=k\n"
                   L"Psh=ps\nGaCid=gc\nPreviousEditions=1,2\nSubEdition=se\nDebug=1\n"
                   L"[DelayedInstallation]\nIsNeeded=1\n"
                   L"[parts.vps.current]\nversion=255\n");
        state.setup_ini.apply(root);
        std::filesystem::create_directories(state.setup_folder);
    }

    bool load(bool state_loaded = true) {
        // Some tests load repeatedly into the same member, so the record is emptied first and no
        // value of an earlier load can pass for a new one.
        detail::reset(info);
        return detail::load_from_installer(info, state, state_loaded);
    }

    scratch_folder program;
    zel::rigwell::State state;
    SetupInfo info;
};

TEST_F(InstallerSourceTest, FillsFromTheStateAndTheSetupFolder) {
    ASSERT_TRUE(write_text(program.file(L"setup\\servers.def"), "[servers]\nVersionType=Internal\n"));
    // The Latest value names the folder below defs and wins over the vps version in setup.ini: the
    // result is defs\20261212 and not defs\000000FF.
    ASSERT_TRUE(write_text(program.file(L"defs\\zeldefs.ini"), "[Definitions]\nLatest=20261212\n"));
    ASSERT_TRUE(write_text(program.file(L"setup\\Stats.ini"),
                           "[PushPin]\nState=4\n[Urls]\nLastPgmUrl=http://127.0.0.1/p\nLastVpsUrl=http://127.0.0.1/v\n"
                           "[Common]\nMid=m-1\n"));
    ASSERT_TRUE(write_text(program.file(L"setup\\SnxReboot.txt"), ""));
    ASSERT_TRUE(write_text(program.file(L"setup\\FwReboot.txt"), ""));
    std::filesystem::create_directories(program.file(L"setup\\Reboot.txt"));  // a folder does not count

    ASSERT_TRUE(load());
    EXPECT_EQ(info.programFolder, program.path());
    EXPECT_EQ(info.setupFolder, program.file(L"setup"));
    EXPECT_EQ(info.dataFolder, program.file(L"data"));
    EXPECT_EQ(info.sheltraProgramFolder, program.file(L"sheltra"));
    EXPECT_EQ(info.serversDefPath, program.file(L"setup\\servers.def"));
    EXPECT_TRUE(info.internalVersion);
    EXPECT_EQ(info.definitionsFolder, program.file(L"defs\\20261212"));
    EXPECT_EQ(info.installGuid, L"12345678-1234-4234-8234-123456789abc");
    // The ini text above has no persistent GUID, so there is no fixed value to expect. The load
    // must hand on what the state holds.
    EXPECT_EQ(info.persistentGuid, state.setup_ini.persistent_guid);
    EXPECT_EQ(info.buildId, L"b9");
    EXPECT_EQ(info.cookie, L"k");
    EXPECT_EQ(info.psh, L"ps");
    EXPECT_EQ(info.gacid, L"gc");
    // The list arrives as the text "1,2" and is kept as numbers in the order of the file.
    EXPECT_EQ(info.previousEditions, (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(info.edition, 3);
    EXPECT_EQ(info.subEdition, L"se");
    EXPECT_EQ(info.pushPinState, 4);
    EXPECT_EQ(info.lastProgramUrl, L"http://127.0.0.1/p");
    EXPECT_EQ(info.lastVpsUrl, L"http://127.0.0.1/v");
    EXPECT_EQ(info.mid, L"m-1");
    EXPECT_TRUE(is_upper_hex(info.machineId, 64));
    // Each of the three flags follows a file of its own. This one stays false because Reboot.txt
    // is a folder here, while the two empty files set theirs: being a file matters, not the
    // content.
    EXPECT_FALSE(info.rebootPending);
    EXPECT_TRUE(info.snxRebootPending);
    EXPECT_TRUE(info.fwRebootPending);
    EXPECT_TRUE(info.debugLogging);
    EXPECT_TRUE(info.delayedInstallationNeeded);
    EXPECT_EQ(info.sheltraBrowserFolder, zel::rigwell::GetCompanyDataDirectory() + L"\\SheltraBrowser");
    EXPECT_EQ(info.persistentDataFolder, zel::rigwell::GetPersistentDataDirectory());
}

TEST_F(InstallerSourceTest, DefaultsWhenTheSetupFolderFilesAreMissing) {
    // This time Reboot.txt is a real file, the counterpart to the folder of the same name in the
    // test above.
    ASSERT_TRUE(write_text(program.file(L"setup\\Reboot.txt"), ""));
    ASSERT_TRUE(load());
    EXPECT_FALSE(info.internalVersion);
    // Without zeldefs.ini the folder name is made from the vps version, written as eight
    // upper-case hex digits: 255 gives 000000FF.
    EXPECT_EQ(info.definitionsFolder, program.file(L"defs\\000000FF"));
    // These texts stay empty. The names that the framework source puts in as placeholders are not
    // used for an installer product.
    EXPECT_TRUE(info.machineId.empty());
    EXPECT_TRUE(info.mid.empty());
    EXPECT_TRUE(info.lastProgramUrl.empty());
    EXPECT_TRUE(info.lastVpsUrl.empty());
    EXPECT_EQ(info.pushPinState, 0);
    EXPECT_TRUE(info.rebootPending);
    EXPECT_FALSE(info.snxRebootPending);
}

// The value is compared with its letter case: "internal" is not "Internal". A missing key counts
// as not internal.
TEST_F(InstallerSourceTest, VersionTypeMustBeExactlyInternal) {
    const struct {
        const char* file;
        bool internal;
    } rows[] = {
        {"[servers]\nVersionType=Internal\n", true},
        {"[servers]\nVersionType=internal\n", false},
        {"[servers]\nVersionType=Release\n", false},
        {"[servers]\nOther=1\n", false},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        ASSERT_TRUE(write_text(program.file(L"setup\\servers.def"), rows[i].file));
        // The fixture's load() resets the record, so the true of the first row cannot leak into
        // the following ones.
        ASSERT_TRUE(load());
        EXPECT_EQ(info.internalVersion, rows[i].internal) << "row " << i;
    }
}

TEST_F(InstallerSourceTest, UnreadStateGivesOnlyFoldersAndThePersistentGuid) {
    // The fixture's state has its folders and ini values set, yet they must not be copied: the
    // flag passed to the load decides, not what the state happens to contain. The persistent GUID
    // and the persistent data folder are filled before the load gives up.
    EXPECT_FALSE(load(false));
    EXPECT_EQ(info.persistentGuid, state.setup_ini.persistent_guid);
    EXPECT_FALSE(info.persistentGuid.empty());
    EXPECT_EQ(info.persistentDataFolder, zel::rigwell::GetPersistentDataDirectory());
    EXPECT_TRUE(info.programFolder.empty());
    EXPECT_TRUE(info.installGuid.empty());
    EXPECT_EQ(info.edition, -1);
}

// The installer branch end to end: registry keys and a setup folder below ProgramData as the
// installer leaves them, read through the installer state.
TEST(SetupInfoInstallerTest, InstalledProductFromRegistryAndSetupIni) {
    zel::test_support::test_registry_key key;
    // The prefix ends with a backslash so that the scratch folder is made inside ProgramData and
    // not next to it.
    const scratch_folder program(zel::files::get_shell_folder_path(CSIDL_COMMON_APPDATA) + L"\\");
    ASSERT_TRUE(key.set_string(L"ProgramFolder", program.path()));
    ASSERT_TRUE(key.set_string(L"DataFolder", program.file(L"data")));
    // No registry value points to the setup folder. It has to be found as "setup" below
    // ProgramFolder, which the setupFolder check further down confirms.
    ASSERT_TRUE(write_text(program.file(L"setup\\setup.ini"),
                           "[Common]\nEdition=1\nProductId=velmora-av\nGUID=0a0b0c0d-0000-4000-8000-00000000000e\n"
                           "[parts.program.current]\nname=prog\nversion=2215\n[parts.program.groups]\ncore=1\n"
                           "[parts.vps.current]\nversion=16\n"));
    zel::rigwell::State state;
    const bool loaded =
        zel::rigwell::detail::read_installation(state, {{{key.subkey(), L"ProgramFolder", L"DataFolder"}}, L""});
    ASSERT_TRUE(loaded);
    SetupInfo info;
    detail::reset(info);
    ASSERT_TRUE(detail::load_from_installer(info, state, loaded));
    EXPECT_EQ(info.setupFolder, program.file(L"setup"));
    EXPECT_EQ(info.installGuid, L"0a0b0c0d-0000-4000-8000-00000000000e");
    EXPECT_EQ(info.edition, 1);
    // The vps version 16 is 0x10 and becomes the eight digits 00000010, since there is no
    // zeldefs.ini in this folder.
    EXPECT_EQ(info.definitionsFolder, program.file(L"defs\\00000010"));
    EXPECT_FALSE(info.internalVersion);
}

} // namespace
