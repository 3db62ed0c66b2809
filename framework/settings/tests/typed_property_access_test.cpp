// Typed access: checks of resolved locations, the welcome-screen redirect, reads by path through
// the overlay store and the defaults with the cache filled, string lists, provider properties
// and well-known store writes.
#include "framework/settings/access/typed_property_access.h"
#include "framework/settings/tests/settings_fixture.h"

#include "framework/core/ini/ini_one_shot.h"
#include "framework/core/registry/registry.h"
#include "framework/settings/paths/property_error.h"
#include "framework/settings/values/string_list.h"

namespace zel::settings {
namespace {

class TypedAccessTest : public test_support::SettingsFixture {
protected:
    // The cache is attached after construction and kept in cache_ as well, so tests can look into
    // the same cache that typed_ fills.
    TypedAccessTest()
        : routing_(context_, *access_), typed_(*access_, routing_, *locations_, context_),
          cache_(std::make_shared<PropertyCache>(context_)) {
        typed_.SetCache(cache_);
    }

    PhysicalPropertyPath at(const wchar_t* text) { return access_->ResolvePhysicalPath(std::wstring(text)); }
    // Writes past the accessor and then reloads, so that the next read sees the new text.
    // ASSERT_TRUE returns only from this helper: after a failed write the calling test goes on,
    // already marked as failed.
    void put(const std::wstring& file, const wchar_t* section, const wchar_t* key, const wchar_t* text) {
        ASSERT_TRUE(ini::write_string(file, section, key, text));
        context_.accessor.reloadAll();
    }
    std::optional<settings_lite::Value> cached(const wchar_t* text) {
        PropertyPath path(text);
        // The marker separates three outcomes of Find: `<miss>` is left in place when the cache
        // has no entry, nullopt means that the cache remembers the property as absent, and
        // anything else is the cached value.
        std::optional<settings_lite::Value> value = settings_lite::Value(L"<miss>");
        cache_->Find(path, value);
        return value;
    }

    MarshallingRouting routing_;
    // typed_ is built from routing_, so routing_ has to stay declared before it.
    TypedPropertyAccess typed_;
    std::shared_ptr<PropertyCache> cache_;
};

TEST_F(TypedAccessTest, ChecksOfResolvedLocations) {
    std::int32_t number = 0;
    // The two getters answer an empty key or an empty section with the code 87, while the setters
    // below throw a property_error for a bad location.
    EXPECT_EQ(typed_.GetInt32(PhysicalPropertyPath(store_type::ini, settings_ini(), L"Common", L""), number), 87u);
    std::wstring text;
    EXPECT_EQ(typed_.GetString(PhysicalPropertyPath(store_type::ini, settings_ini(), L"", L"k"), text), 87u);
    for (const wchar_t* section : {L"***TaskGUID***", L"***ProviderINI***"}) {
        try {
            typed_.SetInt32(PhysicalPropertyPath(store_type::ini, settings_ini(), section, L"k"), 1);
            // ADD_FAILURE records the failure without leaving the test, so the second wildcard is
            // still tried; FAIL further down returns at once.
            ADD_FAILURE() << "written";
        } catch (const exceptions::property_error& e) {
            EXPECT_EQ(e.code(), 87);
            EXPECT_STREQ(e.what(), "Property path should have its wildcards already substituted");
        }
    }
    try {
        typed_.SetString(PhysicalPropertyPath(store_type::ini, settings_ini(), L"", L"k"), std::wstring(L"v"));
        FAIL();
    } catch (const exceptions::property_error& e) {
        EXPECT_STREQ(e.what(), "Property section cannot be empty");
    }
    // The file was never created, which shows that the setters check the location before they
    // touch the store.
    EXPECT_EQ(GetFileAttributesW(settings_ini().c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(TypedAccessTest, WelcomeScreenLivesInTheRegistry) {
    // Held until the test ends, because the WelcomeScreen value lives in a machine-wide registry
    // key and not among the fixture's own files.
    const test_support::welcome_screen_lock exclusive;
    const PhysicalPropertyPath welcome = at(L"avcfg://settings/Common/ShowWelcomeMessageOnBoot");
    EXPECT_EQ(typed_.SetInt32(welcome, 1), 0u);
    // The one write reaches both places: the ini file as text and the registry as a DWORD.
    EXPECT_EQ(ini::read_string(settings_ini(), L"Common", L"ShowWelcomeMessageOnBoot", L""), L"1");
    DWORD stored = 0;
    ASSERT_TRUE(registry::get_dword_value(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Services\\zelSP\\Parameters",
                                          L"WelcomeScreen", stored));
    EXPECT_EQ(stored, 1u);

    // The ini text is made to disagree with the registry, 0 against 1. The read then gives 1, so
    // the registry wins over the file.
    put(settings_ini(), L"Common", L"ShowWelcomeMessageOnBoot", L"0");
    std::int32_t read = -1;
    EXPECT_EQ(typed_.GetInt32(welcome, read), 0u);
    EXPECT_EQ(read, 1);
    // The same key in another ini file is an ordinary property.
    std::int32_t other = -1;
    EXPECT_EQ(typed_.SetInt32(at(L"avcfg://firewall/Common/ShowWelcomeMessageOnBoot"), 5), 0u);
    EXPECT_EQ(typed_.GetInt32(at(L"avcfg://firewall/Common/ShowWelcomeMessageOnBoot"), other), 0u);
    EXPECT_EQ(other, 5);
    // The registry value would outlive the fixture, so the test removes it itself.
    registry::delete_value(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Services\\zelSP\\Parameters",
                           L"WelcomeScreen");
}

TEST_F(TypedAccessTest, ReadsByPathFallBackToDefaultsAndFillTheCache) {
    context_.accessor.defaults().AddDefault(VelmoraPropertyPath(L"avcfg://settings/Common/LogMaxSize"),
                                            settings_lite::Value(L"4096"));
    // The path says velmora5 while the default was added under settings. Both spellings lead to
    // the same property, and the cache entry is found under the settings form.
    VelmoraPropertyPath with_default(L"avcfg://velmora5/Common/LogMaxSize");
    std::int32_t size = 0;
    EXPECT_EQ(typed_.GetInt32ByPath(with_default, size), 0u);
    EXPECT_EQ(size, 4096);
    EXPECT_EQ(cached(L"avcfg://settings/Common/LogMaxSize")->toInt32(), 4096);

    VelmoraPropertyPath missing(L"avcfg://settings/Common/Nothing");
    std::wstring text = L"untouched";
    // A failed read leaves the output as it was, yet it still fills the cache: the absence is
    // remembered as nullopt, which EXPECT_FALSE below checks.
    EXPECT_EQ(typed_.GetStringByPath(missing, text), 3u);
    EXPECT_EQ(text, L"untouched");
    EXPECT_FALSE(cached(L"avcfg://settings/Common/Nothing"));

    // A change of the property makes the cache forget it.
    EXPECT_EQ(typed_.SetStringByPath(VelmoraPropertyPath(L"avcfg://settings/Common/Nothing"), L"now"), 0u);
    // The marker is back, so the write dropped the entry altogether; it did not put the new value
    // `now` into the cache.
    EXPECT_EQ(cached(L"avcfg://settings/Common/Nothing")->toString(), L"<miss>");
}

TEST_F(TypedAccessTest, OverlayForcesConstantsAndSuppliesDefaults) {
    // The overlay is config.def in the definition directory. Its section names join the ini name
    // and the section: `settings.Common.const` holds values that override the stored ones, and
    // `settings.Common` holds values used only when nothing is stored.
    locations_->SetOverlayPath(store_type::definition, L"config");
    const std::wstring config = def_ + L"\\config.def";
    put(settings_ini(), L"Common", L"Forced", L"own");
    put(config, L"settings.Common.const", L"Forced", L"constant");
    put(config, L"settings.Common", L"Supplied", L"overlay default");
    put(settings_ini(), L"Common", L"Own", L"own");
    put(config, L"settings.Common", L"Own", L"overlay default");

    struct row {
        const wchar_t* path;
        const wchar_t* expected;
    };
    // Row 0 has a stored value and a constant, and the constant wins. Row 1 has only the overlay's
    // default. Row 2 has a stored value and an overlay default, and the stored value wins.
    const row rows[] = {
        /* 0 */ {L"avcfg://settings/Common/Forced", L"constant"},
        /* 1 */ {L"avcfg://settings/Common/Supplied", L"overlay default"},
        /* 2 */ {L"avcfg://settings/Common/Own", L"own"},
    };
    for (std::size_t index = 0; index < std::size(rows); ++index) {
        VelmoraPropertyPath path(rows[index].path);
        std::wstring text;
        EXPECT_EQ(typed_.GetStringByPath(path, text), 0u) << "row " << index;
        EXPECT_EQ(text, rows[index].expected) << "row " << index;
    }
    // A built-in default gives way to the overlay's value.
    context_.accessor.defaults().AddDefault(VelmoraPropertyPath(L"avcfg://settings/Common/Supplied"),
                                            settings_lite::Value(L"built in"));
    // The full order is therefore constant, stored value, overlay default, built-in default.
    VelmoraPropertyPath supplied(L"avcfg://settings/Common/Supplied");
    std::wstring text;
    EXPECT_EQ(typed_.GetStringByPath(supplied, text), 0u);
    EXPECT_EQ(text, L"overlay default");
    // Paths of other stores ignore the overlay.
    VelmoraPropertyPath definition(L"avdef://config/settings.Common/Own");
    EXPECT_EQ(typed_.GetStringByPath(definition, text), 0u);
    EXPECT_EQ(text, L"overlay default");
    locations_->ClearOverlayPath();
}

TEST_F(TypedAccessTest, StringListsTravelAsJoinedText) {
    const PhysicalPropertyPath where = at(L"avcfg://settings/Common/List");
    EXPECT_EQ(typed_.SetStringList(where, {L"a;b", L"c"}), 0u);
    // The ';' inside the first item is escaped and the one between the items is not, so the split
    // on reading finds two items again and not three.
    EXPECT_EQ(ini::read_string(settings_ini(), L"Common", L"List", L""), L"a\\;b;c");
    std::vector<std::wstring> items;
    VelmoraPropertyPath path(L"avcfg://settings/Common/List");
    EXPECT_EQ(typed_.GetStringListByPath(path, items), 0u);
    EXPECT_EQ(items, (std::vector<std::wstring>{L"a;b", L"c"}));
    // The stored text is `x\`, which ends in an open escape. The parse error leaves GetStringList
    // as an exception and is not turned into a return code.
    put(settings_ini(), L"Common", L"Bad", L"x\\");
    EXPECT_THROW(typed_.GetStringList(at(L"avcfg://settings/Common/Bad"), items), UnexpectedEndOfInput);
    // A missing property returns 3 and leaves the caller's list untouched.
    std::vector<std::wstring> kept{L"kept"};
    EXPECT_EQ(typed_.GetStringList(at(L"avcfg://settings/Common/None"), kept), 3u);
    EXPECT_EQ(kept, std::vector<std::wstring>{L"kept"});
}

// These setters take the path as text and resolve it themselves. An unknown scheme, a wildcard
// left in the path and an empty text all come back as 87, where SetInt32 and SetString on a
// resolved location throw.
TEST_F(TypedAccessTest, ByTextSettersReportFailuresAs87) {
    EXPECT_EQ(typed_.SetInt32ByText(L"avcfg://velmora5/Common/N", 3), 0u);
    EXPECT_EQ(ini::read_string(settings_ini(), L"Common", L"N", L""), L"3");
    EXPECT_EQ(typed_.SetInt64ByText(L"nothing://x/y/z", 3), 87u);
    EXPECT_EQ(typed_.SetStringByText(L"avcfg://settings/***TaskGUID***/k", L"v"), 87u);
    EXPECT_EQ(typed_.SetStringListByText(L"", {L"v"}), 87u);
}

TEST_F(TypedAccessTest, ProviderProperties) {
    // This name takes the place of the wildcard in the path, so the values land in provider.ini.
    const std::wstring provider = L"provider";
    std::wstring text = L"before";
    EXPECT_EQ(typed_.GetProviderString(provider, L"avcfg://***ProviderINI***/S/NoDefault", text), 3u);
    EXPECT_EQ(text, L"before");

    // As with tasks, the default is registered under the wildcard form and not under the
    // provider's name. It answers only until a value is stored.
    context_.accessor.defaults().AddDefault(VelmoraPropertyPath(L"avcfg://***ProviderINI***/S/K"),
                                            settings_lite::Value(L"dflt"));
    EXPECT_EQ(typed_.GetProviderString(provider, L"avcfg://***ProviderINI***/S/K", text), 0u);
    EXPECT_EQ(text, L"dflt");
    EXPECT_EQ(typed_.SetProviderString(provider, L"avcfg://***ProviderINI***/S/K", L"stored"), 0u);
    EXPECT_EQ(ini::read_string(ini_ + L"\\provider.ini", L"S", L"K", L""), L"stored");
    EXPECT_EQ(typed_.GetProviderString(provider, L"avcfg://***ProviderINI***/S/K", text), 0u);
    EXPECT_EQ(text, L"stored");
    // A path without the provider wildcard is refused with 87.
    EXPECT_EQ(typed_.SetProviderInt32(provider, L"avcfg://elsewhere/S/K", 1), 87u);
}

TEST_F(TypedAccessTest, WellKnownStoreWrites) {
    // The first argument selects the store: 0 writes to the settings ini file and 2 to config.def
    // in the definition directory, while 7 selects no store and gives 1168.
    EXPECT_EQ(typed_.SetStringInStore(7, L"S", L"k", L"v"), 1168u);
    EXPECT_EQ(typed_.SetStringInStore(0, L"S", L"k", L"v"), 0u);
    EXPECT_EQ(ini::read_string(settings_ini(), L"S", L"k", L""), L"v");
    EXPECT_EQ(typed_.SetStringInStore(2, L"common", L"k", L"d"), 0u);
    EXPECT_EQ(ini::read_string(def_ + L"\\config.def", L"common", L"k", L""), L"d");
    EXPECT_TRUE(typed_.PropertyExists(at(L"avdef://config/common/k")));
    EXPECT_FALSE(typed_.PropertyExists(at(L"avdef://config/common/missing")));
}

} // namespace
} // namespace zel::settings
