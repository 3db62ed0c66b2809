// Property cache: outcomes by full text (absent ones too), one entry per path whatever its letter
// case, forgetting on change reports and on the rules-update event.
#include "framework/settings/cache/property_cache.h"
#include "framework/settings/storages/map_accessor.h"

#include "framework/settings/paths/property_error.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace zel::settings {
namespace {

using settings_lite::Value;

// Event routing as the cache sees it: handlers by event name, raised by the test.
class fake_events {
public:
    // The registration is a shared_ptr that holds null but has a deleter, and such a deleter still
    // runs when the last copy goes; that is how unsubscribing is observed. The deleter uses this
    // object, so the registrations must not outlive it.
    EventSubscriber subscriber() {
        return [this](const std::string& name, std::function<void()> handler) -> EventRegistration {
            // One handler is kept per name: a second subscription to the same name replaces the
            // first.
            handlers_[name] = std::move(handler);
            return std::shared_ptr<void>(nullptr, [this, name](void*) { handlers_.erase(name); });
        };
    }
    // Runs the handler on the caller's thread before returning, so a test can check the effect at
    // once. A name without a handler is ignored.
    void raise(const std::string& name) {
        if (const auto found = handlers_.find(name); found != handlers_.end()) {
            found->second();
        }
    }
    bool subscribed(const std::string& name) const { return handlers_.count(name) != 0; }

private:
    std::map<std::string, std::function<void()>> handlers_;
};

class PropertyCacheTest : public ::testing::Test {
protected:
    PropertyCacheTest() {
        // The subscriber and the storage factory are set before the cache is built, because the
        // cache subscribes while it is being constructed.
        context_.subscribe_event = events_.subscriber();
        context_.accessor.setGenericAccessor(L"mem", L"", [](const std::wstring&, const std::wstring&) {
            return std::make_shared<settings_accessor::MapAccessor>();
        });
        cache_ = std::make_unique<PropertyCache>(context_);
    }

    // Returns 0 when the cache has an outcome for the path and 3 when it has none; the value is
    // meaningful only with 0.
    std::uint32_t find(const wchar_t* text, std::optional<Value>& value) {
        PropertyPath path(text);
        return cache_->Find(path, value);
    }

    // Members are destroyed in reverse order, so the cache drops its registration while the events
    // object is still there to erase the handler.
    fake_events events_;
    SettingsContext context_;
    std::unique_ptr<PropertyCache> cache_;
};

TEST_F(PropertyCacheTest, StoresValuesAndAbsence) {
    // Filled beforehand to show that a miss leaves the caller's value alone.
    std::optional<Value> found = Value(L"untouched");
    EXPECT_EQ(find(L"avcfg://settings/Common/Key", found), 3u);
    EXPECT_EQ(found->toString(), L"untouched");

    cache_->Store(L"avcfg://settings/Common/Key", Value(L"v"));
    // A known absence is an entry of its own: looking it up gives 0 with an empty value, unlike
    // the 3 for a path never stored.
    cache_->Store(L"avcfg://settings/Common/None", std::nullopt);
    EXPECT_EQ(find(L"avcfg://settings/Common/Key", found), 0u);
    EXPECT_EQ(found->toString(), L"v");
    EXPECT_EQ(find(L"avcfg://settings/Common/None", found), 0u);
    EXPECT_FALSE(found);
    // Legacy spellings print the same and other letter case is the same entry.
    EXPECT_EQ(find(L"velmoracfg://settings/Common/Key", found), 0u);
    EXPECT_EQ(find(L"avcfg://SETTINGS/common/KEY", found), 0u);
    EXPECT_EQ(found->toString(), L"v");
    // Stores over the existing entry instead of adding a second one, so the original spelling now
    // finds "w".
    cache_->Store(L"AVCFG://Settings/COMMON/key", Value(L"w"));
    EXPECT_EQ(find(L"avcfg://settings/Common/Key", found), 0u);
    EXPECT_EQ(found->toString(), L"w");

    // Built outside the try block, so the expected error has to come from Find and not from
    // parsing the text.
    PropertyPath invalid(L"AvCfg://settings/x/y");
    try {
        cache_->Find(invalid, found);
        FAIL();
    } catch (const exceptions::property_error& e) {
        EXPECT_EQ(e.code(), 4317);
    }
}

TEST_F(PropertyCacheTest, ChangeReportsEraseOnlyTheirPath) {
    cache_->Store(L"mem://m/o/a", Value(L"1"));
    cache_->Store(L"mem://m/o/b", Value(L"2"));
    // The write goes to the storage, not to the cache; the change report it causes is what erases
    // the entry. The report names A while the entry was stored as a.
    context_.accessor.setValue(settings_lite::PropertyPath(L"mem://m/o/A"), Value(L"changed"));
    std::optional<Value> found;
    EXPECT_EQ(find(L"mem://m/o/a", found), 3u);
    EXPECT_EQ(find(L"mem://m/o/b", found), 0u);
}

// Names that compare equal beyond ASCII hash alike too, so the report finds the cached entry.
TEST_F(PropertyCacheTest, ChangeReportsEraseTheirPathInAnyLetterCase) {
    const struct {
        const wchar_t* cached;
        const wchar_t* changed;
    } rows[] = {
        {L"mem://m/\u00c4rger/a", L"mem://m/\u00e4rger/a"},
        {L"mem://m/o/\u0416", L"mem://m/o/\u0436"},
        {L"mem://m/\u03a3\u00d6/b", L"mem://m/\u03a3\u00d6/B"},
    };
    for (std::size_t row = 0; row < std::size(rows); ++row) {
        cache_->Store(rows[row].cached, Value(L"1"));
        // Each row writes a name not used before in this storage, so it is a real change and gets
        // reported.
        context_.accessor.setValue(settings_lite::PropertyPath(rows[row].changed), Value(L"changed"));
        std::optional<Value> found;
        EXPECT_EQ(find(rows[row].cached, found), 3u) << "row " << row;
    }
    cache_->Store(L"mem://m/\u00c4rger/x", Value(L"1"));
    std::optional<Value> found;
    // Lookups fold letters beyond ASCII as well, not only the change reports.
    EXPECT_EQ(find(L"mem://m/\u00e4RGER/X", found), 0u);
}

TEST_F(PropertyCacheTest, RulesUpdateEventEmptiesTheCache) {
    ASSERT_TRUE(events_.subscribed(rules_update_done_event));
    cache_->Store(L"mem://m/o/a", Value(L"1"));
    cache_->Store(L"avcfg://settings/x/y", std::nullopt);
    events_.raise(rules_update_done_event);
    std::optional<Value> found;
    EXPECT_EQ(find(L"mem://m/o/a", found), 3u);
    EXPECT_EQ(find(L"avcfg://settings/x/y", found), 3u);
    // Destroying the cache must release its registration, or a later event would call into a dead
    // object.
    cache_.reset();
    EXPECT_FALSE(events_.subscribed(rules_update_done_event));
}

} // namespace
} // namespace zel::settings
