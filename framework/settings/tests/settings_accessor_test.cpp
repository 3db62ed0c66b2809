// Storage registry: storages per scheme and location, aliases, defaults and fallbacks, object
// storages, watching, and listener dispatch that may re-enter itself.
#include "framework/settings/accessor/settings_accessor.h"
#include "framework/settings/storages/map_accessor.h"
#include "framework/settings/tests/change_recorder.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/tests/log_test_support.h"
#include "framework/core/tests/test_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace zel::settings_accessor {
namespace {

using settings_lite::PropertyPath;
using settings_lite::Value;

// A memory storage that counts the whole-registry calls it gets.
class counting_storage final : public AccessorBase {
public:
    // Reads, writes and deletions go to the inner map, so the storage behaves like a real one for
    // the accessor.
    std::optional<Value> read(const std::wstring& object, const std::wstring& key) override {
        return inner_.read(object, key);
    }
    void write(const std::wstring& object, const std::wstring& key, const Value& value) override {
        inner_.write(object, key, value);
    }
    void deleteObject(const std::wstring& object) override { inner_.deleteObject(object); }
    void deleteValue(const std::wstring& object, const std::wstring& key) override { inner_.deleteValue(object, key); }
    // Only counted, not passed on, so a test can see how often the accessor made the call.
    void reload() override { ++reloads; }
    void stopWatching() override { ++stops; }
    // The inner storage gets the callback, since it is the one that performs the writes and can
    // report them.
    void setChangeCallback(ChangeCallback callback) override { inner_.setChangeCallback(std::move(callback)); }

    std::atomic<int> reloads{0};
    std::atomic<int> stops{0};

private:
    MapAccessor inner_;
};

class SettingsAccessorTest : public ::testing::Test {
protected:
    // Registers a factory for the scheme "mem". The accessor calls it when a location has no
    // storage yet, and made_ counts those calls.
    SettingsAccessorTest() {
        accessor_.setGenericAccessor(L"mem", L"", [this](const std::wstring&, const std::wstring&) {
            ++made_;
            return std::make_shared<counting_storage>();
        });
    }

    SettingsAccessor accessor_;
    std::atomic<int> made_{0};
};

TEST_F(SettingsAccessorTest, GenericStorageIsMadeOnceAndShared) {
    std::shared_ptr<AccessorBase> first;
    std::shared_ptr<AccessorBase> second;
    // Two threads ask for the same location at about the same time. Both must get one storage, and
    // the factory must run once.
    std::thread other([&] { second = accessor_.getStorage(L"mem", L"loc"); });
    first = accessor_.getStorage(L"mem", L"loc");
    // The join has to come before "second" is read, as the other thread writes it.
    other.join();
    EXPECT_EQ(first, second);
    EXPECT_EQ(made_, 1);
    EXPECT_NE(accessor_.getStorage(L"mem", L"other"), first);

    accessor_.setValue(PropertyPath(L"mem://loc/o/p"), Value(L"x"));
    Value read;
    // The last argument is the fallback; an empty Value means there is none, so a missing property
    // gives 3, as in the "other" location below.
    EXPECT_EQ(accessor_.getValue(PropertyPath(L"mem://loc/o/p"), read, Value()), 0u);
    EXPECT_EQ(read.toString(), L"x");
    EXPECT_EQ(accessor_.getValue(PropertyPath(L"mem://other/o/p"), read, Value()), 3u);
}

TEST_F(SettingsAccessorTest, UnknownSchemesFail) {
    // "MEM" fails although "mem" is registered: scheme names are compared exactly.
    for (const wchar_t* scheme : {L"MEM", L"nothing"}) {
        try {
            accessor_.getStorage(scheme, L"loc");
            ADD_FAILURE() << "made";
        } catch (const exceptions::error& e) {
            EXPECT_EQ(e.code(), 3);
            // rfind with position 0 returns 0 only if the message starts with this prefix.
            EXPECT_EQ(std::string(e.what()).rfind("don't know how to use scheme ", 0), 0u) << e.what();
        }
    }
    // A path alone makes the scheme known but gives no way to create a storage, so the message
    // differs from the one above.
    accessor_.setSchemePath(L"nofactory", L"C:\\x\\");
    try {
        accessor_.getStorage(L"nofactory", L"loc");
        FAIL();
    } catch (const exceptions::error& e) {
        EXPECT_STREQ(e.what(), "no accessor for scheme nofactory");
    }
}

TEST_F(SettingsAccessorTest, ExplicitStorageHidesGenericAndSchemePathDropsOnlyGeneric) {
    const auto generic = accessor_.getStorage(L"mem", L"loc");
    const auto placed = std::make_shared<MapAccessor>();
    // The placed storage only covers the generic one. After its removal the same generic object
    // comes back, not a new one.
    accessor_.addLocationStorage(L"mem", L"loc", placed);
    EXPECT_EQ(accessor_.getStorage(L"mem", L"loc"), placed);
    accessor_.removeLocationStorage(L"mem", L"loc");
    EXPECT_EQ(accessor_.getStorage(L"mem", L"loc"), generic);

    accessor_.addLocationStorage(L"mem", L"kept", placed);
    // A new scheme path discards the generic storages of that scheme and keeps those placed by
    // hand.
    accessor_.setSchemePath(L"mem", L"D:\\new\\");
    // The test still holds the old storage, so a new one cannot happen to get the same address.
    EXPECT_NE(accessor_.getStorage(L"mem", L"loc"), generic);
    EXPECT_EQ(accessor_.getStorage(L"mem", L"kept"), placed);
}

TEST_F(SettingsAccessorTest, AliasesResolveOneStepAndReportsNameTheTarget) {
    // The scheme alias turns "a" into "mem", and the location alias, registered under "mem", then
    // turns "x" into "y".
    accessor_.addSchemeAlias(L"a", L"mem");
    accessor_.addLocationAlias(L"mem", L"x", L"y");
    test_support::change_recorder changes;
    const ListenerHandle listening = accessor_.addListener(
        [&](ChangeType type, const PropertyPath& path, const Value& value) {
            // The recorder takes one text for the place, so scheme, location and object are joined
            // into it.
            changes.callback()(type, path.scheme + L"://" + path.location + L"/" + path.object, path.property, value);
        },
        PropertyPath());
    accessor_.setValue(PropertyPath(L"a://x/o/p"), Value(L"v"));
    Value read;
    EXPECT_EQ(accessor_.getValue(PropertyPath(L"mem://y/o/p"), read, Value()), 0u);
    EXPECT_EQ(read.toString(), L"v");
    // The listener sees the resolved names "mem" and "y", not the aliases used by the writer.
    EXPECT_EQ(changes.take(), (std::vector<test_support::change>{{ChangeType::Added, L"mem://y/o", L"p", L"v"}}));
}

TEST_F(SettingsAccessorTest, DefaultsThenFallback) {
    // A stored value is preferred, then the default, then the caller's fallback. Here the default
    // wins over "fb".
    accessor_.defaults().AddDefault(PropertyPath(L"mem://loc/o/d"), Value(L"dflt"));
    Value read;
    EXPECT_EQ(accessor_.getValue(PropertyPath(L"mem://loc/o/d"), read, Value(L"fb")), 0u);
    EXPECT_EQ(read.toString(), L"dflt");
    EXPECT_TRUE(read.isDefault);

    // With neither a value nor a fallback the output must keep this text.
    read = Value(L"untouched");
    EXPECT_EQ(accessor_.getValue(PropertyPath(L"mem://loc/o/none"), read, Value()), 3u);
    EXPECT_EQ(read.toString(), L"untouched");
    EXPECT_EQ(accessor_.getValue(PropertyPath(L"mem://loc/o/none"), read, Value(L"fb")), 0u);
    EXPECT_EQ(read.toString(), L"fb");
    // A value taken from the fallback is flagged as default too, so the flag does not tell the two
    // sources apart.
    EXPECT_TRUE(read.isDefault);

    accessor_.setValue(PropertyPath(L"mem://loc/o/d"), Value(L"stored"));
    EXPECT_EQ(accessor_.getValue(PropertyPath(L"mem://loc/o/d"), read, Value()), 0u);
    EXPECT_EQ(read.toString(), L"stored");
    EXPECT_FALSE(read.isDefault);

    // Deleting the stored value uncovers the default again.
    accessor_.deleteProperty(PropertyPath(L"mem://loc/o/d"));
    EXPECT_EQ(accessor_.getValue(PropertyPath(L"mem://loc/o/d"), read, Value()), 0u);
    EXPECT_TRUE(read.isDefault);
}

TEST_F(SettingsAccessorTest, ObjectStoragesAreKeyedByExactFileName) {
    test_support::temp_folder folder;
    const std::wstring file = folder.file(L"by_name.ini");
    std::wstring upper = file;
    // Only the last letter changes, from ".ini" to ".inI". Windows normally treats both names as
    // one file, yet each gets its own storage.
    upper.back() = L'I';
    const auto storage = accessor_.getObjectStorage(file);
    EXPECT_EQ(accessor_.getObjectStorage(file), storage);
    EXPECT_NE(accessor_.getObjectStorage(upper), storage);
    // Both storages stop watching before the file is written below.
    storage->stopWatching();
    accessor_.getObjectStorage(upper)->stopWatching();

    accessor_.setFileValue(file, L"S", L"k", Value(L"v"));
    Value read;
    EXPECT_EQ(accessor_.getFileValue(file, L"S", L"k", read, Value()), 0u);
    EXPECT_EQ(read.toString(), L"v");
    EXPECT_EQ(accessor_.getFileValue(file, L"S", L"missing", read, Value()), 3u);
}

TEST_F(SettingsAccessorTest, StopWatchingAllReachesLaterStoragesToo) {
    // The cast holds because the fixture's factory makes nothing but counting_storage.
    const auto before = std::static_pointer_cast<counting_storage>(accessor_.getStorage(L"mem", L"a"));
    accessor_.reloadAll();
    EXPECT_EQ(before->reloads, 1);
    accessor_.stopWatchingAll();
    EXPECT_EQ(before->stops, 1);
    // Created after the call, this storage is still told to stop once, by the accessor itself.
    const auto after = std::static_pointer_cast<counting_storage>(accessor_.getStorage(L"mem", L"b"));
    EXPECT_EQ(after->stops, 1);
    const auto placed = std::make_shared<counting_storage>();
    // The same goes for a storage placed by hand.
    accessor_.addLocationStorage(L"mem", L"c", placed);
    EXPECT_EQ(placed->stops, 1);
}

TEST_F(SettingsAccessorTest, ListenersMatchTheirPatternAndGoWithTheirHandle) {
    std::atomic<int> all{0};
    std::atomic<int> only_o{0};
    ListenerHandle every = accessor_.addListener([&](ChangeType, const PropertyPath&, const Value&) { ++all; },
                                                 PropertyPath());
    // The pattern "O" matches the object "o" whatever the case, and its empty parts accept any
    // scheme, location and property.
    const ListenerHandle object = accessor_.addListener(
        [&](ChangeType, const PropertyPath&, const Value&) { ++only_o; }, PropertyPath(L"", L"", L"O", L""));
    accessor_.setValue(PropertyPath(L"mem://loc/o/p"), Value(L"1"));
    accessor_.setValue(PropertyPath(L"mem://loc/other/p"), Value(L"1"));
    EXPECT_EQ(all, 2);
    EXPECT_EQ(only_o, 1);
    // Dropping the handle ends the subscription: the next write raises only_o to 2 while all stays
    // at 2.
    every.reset();
    accessor_.setValue(PropertyPath(L"mem://loc/o/p"), Value(L"2"));
    EXPECT_EQ(all, 2);
    EXPECT_EQ(only_o, 2);
}

// A listener whose callback causes another report (as a stale ini file reloading would) while
// another thread keeps adding and removing listeners: dispatch must not hold its lock meanwhile.
TEST_F(SettingsAccessorTest, ReentrantDispatchWhileListenersChangeDoesNotDeadlock) {
    const ListenerHandle echo = accessor_.addListener(
        [this](ChangeType, const PropertyPath& path, const Value& value) {
            // The echo write reports a change as well. Without this check the callback would
            // answer its own write and recurse without end.
            if (path.property == L"p") {
                accessor_.setValue(PropertyPath(L"mem://loc/o/echo"), value);
            }
        },
        PropertyPath());
    std::atomic<bool> done{false};
    std::thread churn([&] {
        while (!done) {
            // The handle dies at the end of each turn, so every turn adds and removes one
            // listener.
            const ListenerHandle passing =
                accessor_.addListener([](ChangeType, const PropertyPath&, const Value&) {}, PropertyPath());
        }
    });
    for (int round = 0; round < 200; ++round) {
        accessor_.setValue(PropertyPath(L"mem://loc/o/p"), Value(std::int32_t{round}));
    }
    // The flag must be set before the join, or the loop in the other thread would never end.
    done = true;
    churn.join();
    Value read;
    EXPECT_EQ(accessor_.getValue(PropertyPath(L"mem://loc/o/echo"), read, Value()), 0u);
    // The last round writes 199, so the echo of the final write must have arrived.
    EXPECT_EQ(read.toInt32(), 199);
}

// Whoever drops a listener's handle may free what its callback uses right after, as the
// property cache does with itself: the drop waits for a call running on another thread.
TEST_F(SettingsAccessorTest, DroppingAListenerWaitsForItsRunningCallback) {
    test_support::test_event entered;
    test_support::test_event gate;
    std::atomic<bool> callback_finished{false};
    // The callback signals that it is running and then holds until the gate opens. Its wait is
    // limited, so a failed test does not block for good.
    ListenerHandle held = accessor_.addListener(
        [&](ChangeType, const PropertyPath&, const Value&) {
            entered.set();
            gate.wait(5000);
            callback_finished = true;
        },
        PropertyPath());
    test_support::background_call writer([&] { accessor_.setValue(PropertyPath(L"mem://loc/o/p"), Value(L"1")); });
    // The drop may start only once the callback is running; before that there would be nothing to
    // wait for.
    ASSERT_TRUE(entered.wait(5000));

    std::atomic<bool> finished_before_drop_returned{false};
    test_support::background_call dropper([&] {
        held.reset();
        // Read directly after the reset returns, so it is true only if the callback had finished
        // by then.
        finished_before_drop_returned = callback_finished.load();
    });
    // With the gate closed the callback cannot finish, so the reset must still be blocked.
    EXPECT_TRUE(dropper.still_running_after(200));
    gate.set();
    ASSERT_TRUE(dropper.finished_within(5000));
    EXPECT_TRUE(finished_before_drop_returned);
}

TEST_F(SettingsAccessorTest, ACallbackMayDropItsOwnListener) {
    std::atomic<int> calls{0};
    // Declared ahead of the listener so that the callback can capture it and reset it.
    ListenerHandle self;
    self = accessor_.addListener(
        [&](ChangeType, const PropertyPath&, const Value&) {
            ++calls;
            // Waiting for the running callback here would mean waiting for itself, so a drop from
            // inside the callback must return at once.
            self.reset();
        },
        PropertyPath());
    {
        // The write runs in the background so that a deadlock shows up as a failed check on the
        // time limit.
        test_support::background_call writer(
            [&] { accessor_.setValue(PropertyPath(L"mem://loc/o/p"), Value(L"1")); });
        EXPECT_TRUE(writer.finished_within(5000));
    }
    // The listener is gone, so this second change leaves the count at 1.
    accessor_.setValue(PropertyPath(L"mem://loc/o/p"), Value(L"2"));
    EXPECT_EQ(calls, 1);
}

} // namespace
} // namespace zel::settings_accessor
