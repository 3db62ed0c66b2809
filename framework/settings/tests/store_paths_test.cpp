// Store locations: folders from the published configuration and their fallbacks, the fixed
// files, resolution with registered locations matched by case, locations kept inside their
// folder and off device names, re-application when the configuration changes, aliases, overlay path, plug-in
// configuration entries.
#include "framework/settings/locations/settings_config.h"
#include "framework/settings/locations/store_paths.h"
#include "framework/settings/tests/settings_test_identity.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/storage/process_storage.h"
#include "framework/core/tests/log_test_support.h"
#include "framework/settings/paths/property_error.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace zel::settings {
namespace {

// Checks how VelmoraStorePaths turns a property path into the file or location that holds it.
// SetUp installs the identity and publishes the ini and def folders, and each test then builds its
// paths object over the shared context. Tests that need other folders publish again, before or
// after building it. Most expectations compare resolved texts, so few tests need the folders on
// disk. The last test covers the static helpers of SettingsConfig and needs no fixture.
class StorePathsTest : public ::testing::Test {
protected:
    void SetUp() override {
        test_support::install_test_identity(folder_.path() + L"\\data", folder_.path() + L"\\program");
        test_support::publish_store_folders(ini_, def_);
    }

    std::wstring resolve(VelmoraStorePaths& paths, const wchar_t* text) {
        return paths.Resolve(VelmoraPropertyPath(text));
    }

    test_support::temp_folder folder_;
    std::wstring ini_ = folder_.path() + L"\\ini";
    std::wstring def_ = folder_.path() + L"\\def\\";
    SettingsContext context_;
};

TEST_F(StorePathsTest, FoldersAndFixedFiles) {
    // The file names expected below belong to brand 2, so a test program built with another
    // ProductId stops here with a clear cause.
    ASSERT_EQ(test_support::own_product_brand(), 2);
    VelmoraStorePaths paths(context_);
    // ini_ is published without a closing backslash and def_ with one. Both stores come back with
    // exactly one.
    EXPECT_EQ(paths.IniStore(), ini_ + L"\\");
    EXPECT_EQ(paths.DefStore(), def_);
    EXPECT_EQ(paths.SettingsFileName(), L"settings.ini");
    EXPECT_EQ(paths.SettingsIni(), ini_ + L"\\settings.ini");
    EXPECT_EQ(paths.ConfigDef(), def_ + L"config.def");
    EXPECT_EQ(paths.ServersDef(), def_ + L"servers.def");
    EXPECT_EQ(paths.ServersDefFileName(), L"servers.def");
    EXPECT_EQ(paths.ConfigDefFileName(), L"config.def");
}

TEST_F(StorePathsTest, ResolvesByStoreTypeAndRegisteredLocation) {
    VelmoraStorePaths paths(context_);
    struct row {
        const wchar_t* path;
        std::wstring store_path;
    };
    // Rows 0 and 1 are two names of one registered file. Row 3 differs from row 0 only in case, so
    // it misses the registered name and gets folder, location and extension: Settings.ini. Rows 7
    // and 8 have no file, so the location itself comes back.
    const row rows[] = {
        /* 0 */ {L"avcfg://settings/Common/Key", ini_ + L"\\settings.ini"},
        /* 1 */ {L"avcfg://velmora5/Common/Key", ini_ + L"\\settings.ini"},
        /* 2 */ {L"avcfg://firewall/x/y", ini_ + L"\\firewall.ini"},
        /* 3 */ {L"avcfg://Settings/x/y", ini_ + L"\\Settings.ini"},
        /* 4 */ {L"avdef://config/common/NtpHostNames", def_ + L"config.def"},
        /* 5 */ {L"avdef://servers/a/b", def_ + L"servers.def"},
        /* 6 */ {L"avdef://other/a/b", def_ + L"other.def"},
        /* 7 */ {L"registry://LocalMachine/Software/x", L"LocalMachine"},
        /* 8 */ {L"mem://scratch/o/p", L"scratch"},
    };
    for (std::size_t index = 0; index < std::size(rows); ++index) {
        EXPECT_EQ(resolve(paths, rows[index].path), rows[index].store_path) << "row " << index;
    }
    try {
        resolve(paths, L"rescfg://r/o/p");
        // Reached only if Resolve accepted the path. FAIL also returns from the test.
        FAIL();
    } catch (const exceptions::property_error& e) {
        EXPECT_EQ(e.code(), 13);
        EXPECT_STREQ(e.what(), "Property path points to an invalid location");
    }
}

TEST_F(StorePathsTest, LocationsStayInsideTheirFolder) {
    VelmoraStorePaths paths(context_);
    // Covers a parent step, a bare parent, a drive prefix, and two dots inside a name, which are
    // refused as well although a..b does not leave the folder.
    for (const wchar_t* text : {L"avcfg://..\\escape/o/p", L"avcfg://..", L"avdef://C:x/o/p", L"avcfg://a..b/o/p"}) {
        try {
            resolve(paths, text);
            ADD_FAILURE() << "resolved";
        } catch (const exceptions::property_error& e) {
            EXPECT_EQ(e.code(), 87);
            EXPECT_STREQ(e.what(), "Illegal characters in path");
        }
    }
    // The storage registry's own factory refuses them too.
    settings_lite::Value value;
    EXPECT_THROW(context_.accessor.getValue(settings_lite::PropertyPath(L"avcfg", L"..", L"o", L"p"), value,
                                            settings_lite::Value()),
                 exceptions::property_error);
}

// "nul.ini" or "COM1.def" would open a device, not a settings file.
TEST_F(StorePathsTest, DeviceNamesAreRefusedAsLocations) {
    VelmoraStorePaths paths(context_);
    // The names are refused in any letter case, and also with an extension (con.x) or a trailing
    // space (COM3 ), with either store type.
    for (const wchar_t* text : {L"avcfg://CON/o/p", L"avcfg://nul/o/p", L"avdef://Aux/o/p", L"avcfg://PRN/o/p",
                                L"avcfg://COM1/o/p", L"avdef://com9/o/p", L"avcfg://LPT1/o/p", L"avcfg://lpt9/o/p",
                                L"avcfg://con.x/o/p", L"avdef://COM3 /o/p"}) {
        try {
            resolve(paths, text);
            ADD_FAILURE() << "resolved " << testing::PrintToString(std::wstring(text));
        } catch (const exceptions::property_error& e) {
            EXPECT_EQ(e.code(), 87);
            EXPECT_STREQ(e.what(), "Device name in path");
        }
    }
    // Only whole device names count: console merely starts with CON, and COM10 has one digit too
    // many.
    EXPECT_EQ(resolve(paths, L"avcfg://console/o/p"), ini_ + L"\\console.ini");
    EXPECT_EQ(resolve(paths, L"avcfg://COM10/o/p"), ini_ + L"\\COM10.ini");
    // The storage registry's own factory refuses them too, before any file is opened.
    settings_lite::Value value;
    for (const wchar_t* location : {L"NUL", L"com1"}) {
        EXPECT_THROW(context_.accessor.getValue(settings_lite::PropertyPath(L"avcfg", location, L"o", L"p"), value,
                                                settings_lite::Value()),
                     exceptions::property_error);
    }
}

TEST_F(StorePathsTest, RegisteredFilesAreStoragesOfTheRegistry) {
    VelmoraStorePaths paths(context_);
    const auto settings = context_.accessor.getStorage(L"avcfg", L"settings");
    ASSERT_TRUE(settings);
    // Registering the same file again, in other letter case, keeps the storage.
    std::wstring upper = ini_ + L"\\SETTINGS.INI";
    paths.RegisterStorage(store_type::ini, L"settings", upper);
    // Compares the shared pointers, so an equal but newly made storage would fail.
    EXPECT_EQ(context_.accessor.getStorage(L"avcfg", L"settings"), settings);
    paths.RegisterStorage(store_type::ini, L"extra", folder_.file(L"elsewhere.ini"));
    // A registered file wins over the folder rule and may lie outside the ini folder.
    EXPECT_EQ(resolve(paths, L"avcfg://extra/o/p"), folder_.file(L"elsewhere.ini"));
    EXPECT_TRUE(paths.UnregisterStorage(store_type::ini, L"extra"));
    // The first call took the entry away, so the second finds none and reports false. The location
    // then falls back to the folder rule, giving extra.ini.
    EXPECT_FALSE(paths.UnregisterStorage(store_type::ini, L"extra"));
    EXPECT_EQ(resolve(paths, L"avcfg://extra/o/p"), ini_ + L"\\extra.ini");
    // The ini_file type already names its file directly, and registering a location for it is
    // refused.
    EXPECT_THROW(paths.RegisterStorage(store_type::ini_file, L"x", L"y"), exceptions::property_error);

    // Aliases: a legacy scheme and the legacy location reach the same storage.
    ASSERT_TRUE(CreateDirectoryW(ini_.c_str(), nullptr));
    context_.accessor.setValue(settings_lite::PropertyPath(L"velmoracfg://velmora5/Common/K"),
                               settings_lite::Value(L"v"));
    settings_lite::Value read;
    EXPECT_EQ(context_.accessor.getValue(settings_lite::PropertyPath(L"avcfg://settings/Common/K"), read,
                                         settings_lite::Value()),
              0u);
    EXPECT_EQ(read.toString(), L"v");
    // Ends watching of the file just written before the temporary folder is removed.
    context_.accessor.stopWatchingAll();
}

TEST_F(StorePathsTest, ChangedConfigurationIsAppliedAtTheNextAccess) {
    VelmoraStorePaths paths(context_);
    const std::wstring moved = folder_.path() + L"\\def2";
    // Published after paths was built and with no call to tell it, so the next lines pass only if
    // each access looks at the configuration again.
    test_support::publish_store_folders(ini_, moved);
    EXPECT_EQ(paths.ConfigDef(), moved + L"\\config.def");
    EXPECT_EQ(resolve(paths, L"avdef://config/a/b"), moved + L"\\config.def");
    // The fixed files move along with the def folder, while the settings file below stays, as its
    // folder was published unchanged.
    EXPECT_EQ(resolve(paths, L"avdef://servers/a/b"), moved + L"\\servers.def");
    EXPECT_EQ(resolve(paths, L"avcfg://settings/a/b"), ini_ + L"\\settings.ini");
}

TEST_F(StorePathsTest, EmptyConfigurationFallsBackToProductFolders) {
    test_support::publish_store_folders(L"", L"");
    VelmoraStorePaths paths(context_);
    EXPECT_EQ(paths.IniStore(), folder_.path() + L"\\data\\");
    // The program folder gets a Setup subfolder, whereas the data folder is used as it is.
    EXPECT_EQ(paths.DefStore(), folder_.path() + L"\\program\\Setup\\");

    SetProductIdentity({[this] { return folder_.path() + L"\\data"; },
                        []() -> std::wstring { throw exceptions::error(2, "no program folder"); },
                        [] { return test_support::test_company(); }});
    test_support::publish_store_folders(L"", L"");
    SettingsContext other;
    VelmoraStorePaths fallback(other);
    EXPECT_EQ(fallback.DefStore(), L"Setup\\");
}

TEST_F(StorePathsTest, NoStoreFolderResolvesToNoStore) {
    test_support::publish_store_folders(no_store_path, def_);
    VelmoraStorePaths paths(context_);
    // The marker comes back bare, with no file name added, even for the fixed settings file. The
    // def store is unaffected.
    EXPECT_EQ(resolve(paths, L"avcfg://settings/Common/Key"), no_store_path);
    EXPECT_EQ(resolve(paths, L"avdef://config/a/b"), def_ + L"config.def");
}

TEST_F(StorePathsTest, OverlayPath) {
    VelmoraStorePaths paths(context_);
    // Store type 0 means that no overlay is set, which is why SetOverlayPath refuses 0 at the end
    // of this test.
    EXPECT_EQ(paths.GetOverlayPath().StoreType(), 0);
    paths.SetOverlayPath(store_type::definition, L"config");
    // An overlay has a location but no object or property, so its text ends at the slash after the
    // location.
    EXPECT_EQ(paths.GetOverlayPath().GetFullText(), L"avdef://config/");
    paths.ClearOverlayPath();
    EXPECT_EQ(paths.GetOverlayPath().StoreType(), 0);
    EXPECT_THROW(paths.SetOverlayPath(0, L"x"), exceptions::property_error);
}

// The integration switch sets and clears the overlay while every typed access reads it.
TEST_F(StorePathsTest, OverlayPathChangesWhileItIsRead) {
    VelmoraStorePaths paths(context_);
    // The length puts the text on the heap, where a copy taken during a change could read memory
    // that is being replaced.
    const std::wstring location = L"an_overlay_location_longer_than_any_short_string_buffer";
    std::atomic<bool> done{false};
    std::thread switcher([&] {
        while (!done) {
            paths.SetOverlayPath(store_type::definition, location);
            paths.ClearOverlayPath();
        }
    });
    // Mismatches are counted and checked after the join. A fatal assertion inside the loop would
    // return with the thread still joinable, and its destructor would end the process.
    int torn = 0;
    for (int round = 0; round < 1000000; ++round) {
        PropertyPath overlay = paths.GetOverlayPath();
        // A reader may see no overlay or the complete one. Anything else counts as torn.
        if (overlay.StoreType() != 0 && overlay.GetFullText() != L"avdef://" + location + L"/") {
            ++torn;
        }
    }
    // Must come before join, because the switcher loops until it sees the flag.
    done = true;
    switcher.join();
    EXPECT_EQ(torn, 0);
}

TEST(SettingsConfig, PluginAddressListsAndEntryNames) {
    EXPECT_EQ(SettingsConfig::LoadFunctionsEntryName(), "zel::settings::SettingsConfig::ProductPluginLibLoadFn_");
    EXPECT_EQ(SettingsConfig::UnloadFunctionsEntryName(), "zel::settings::SettingsConfig::ProductPluginLibUnload_");
    // Each entry is eight hex digits holding the bytes lowest first: 00104000 is the bytes 00 10
    // 40 00 and gives 0x00401000. The three-digit entry 123 is left out without an error.
    EXPECT_EQ(SettingsConfig::ParseAddressList(L"00104000;EFbeADde;123;"),
              (std::vector<std::uintptr_t>{0x00401000u, 0xDEADBEEFu}));
    EXPECT_TRUE(SettingsConfig::ParseAddressList(L"").empty());
    // An entry of full length with a non-hex digit throws, unlike the short entry above, which is
    // skipped.
    EXPECT_THROW(SettingsConfig::ParseAddressList(L"0010400G"), exceptions::error);
    // Looked up before this test calls Lock(), so the pointer has to be published by then. The
    // next check shows that it is the same lock object and not a second one.
    EXPECT_NE(storage::get_value<threading::critical_section*>("zel::settings::SettingsConfig::Lock"), nullptr);
    EXPECT_EQ(storage::get_value<threading::critical_section*>("zel::settings::SettingsConfig::Lock"),
              &SettingsConfig::Lock());
}

} // namespace
} // namespace zel::settings
