// Memory storage: values kept whole, exact names, change reports (an int64 over an int32
// without narrowing) and the change event.
#include "framework/settings/storages/map_accessor.h"
#include "framework/settings/tests/change_recorder.h"

#include "framework/tasks/sync/create_event.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace zel::settings_accessor {
namespace {

using settings_lite::Value;
using test_support::change;

// Object and value names are matched exactly, so a read that differs only in letter case, or that
// adds a segment to the object name, finds nothing.
TEST(MapAccessor, KeepsKindAndDefaultFlag) {
    MapAccessor storage;
    storage.write(L"Obj", L"n", Value(std::int32_t{7}));
    Value flagged(L"x");
    flagged.isDefault = true;
    storage.write(L"Obj", L"s", flagged);

    const auto number = storage.read(L"Obj", L"n");
    // The optional is dereferenced below, so an empty result has to end the test here.
    ASSERT_TRUE(number);
    EXPECT_EQ(number->kind(), settings_lite::value_kind::int32);
    EXPECT_EQ(number->toInt32(), 7);
    EXPECT_TRUE(storage.read(L"Obj", L"s")->isDefault);
    EXPECT_FALSE(storage.read(L"obj", L"n"));
    EXPECT_FALSE(storage.read(L"Obj", L"N"));
    EXPECT_FALSE(storage.read(L"Obj/x", L"n"));
}

TEST(MapAccessor, ReportsOnlyRealChanges) {
    MapAccessor storage;
    test_support::change_recorder changes;
    storage.setChangeCallback(changes.callback());

    storage.write(L"Obj", L"k", Value(std::int32_t{7}));
    storage.write(L"Obj", L"k", Value(std::int32_t{7}));
    // Text "7" over the int32 7 counts as equal although the kinds differ, so the four writes give
    // two reports: Added with 7, then Changed with 8.
    storage.write(L"Obj", L"k", Value(L"7"));
    storage.write(L"Obj", L"k", Value(L"8"));
    EXPECT_EQ(changes.take(), (std::vector<change>{{ChangeType::Added, L"Obj", L"k", L"7"},
                                                   {ChangeType::Changed, L"Obj", L"k", L"8"}}));

    storage.write(L"Obj", L"y", Value(L"1"));
    // Drops the Added report for y, so the next comparison sees only what the deletions report.
    changes.take();
    storage.deleteValue(L"Obj", L"missing");
    storage.deleteValue(L"Obj", L"y");
    EXPECT_EQ(changes.take(), (std::vector<change>{{ChangeType::Removed, L"Obj", L"y", L""}}));

    storage.write(L"Obj", L"y", Value(L"1"));
    changes.take();
    storage.deleteObject(L"Obj");
    std::vector<change> removed = changes.take();
    // The test does not rely on the order in which one deleted object's values are reported, so it
    // sorts them by key first.
    std::sort(removed.begin(), removed.end(), [](const change& a, const change& b) { return a.key < b.key; });
    EXPECT_EQ(removed, (std::vector<change>{{ChangeType::Removed, L"Obj", L"k", L""},
                                            {ChangeType::Removed, L"Obj", L"y", L""}}));
    storage.deleteObject(L"Obj");
    EXPECT_TRUE(changes.take().empty());
}

// An int64 written over an int32 is compared as a number, also beyond the int32 range: it is
// stored, reported when it differs, and the write does not fail.
TEST(MapAccessor, Int64OverInt32ComparesWithoutNarrowing) {
    // 4294967303 is 2^32 + 7: cut to 32 bits it becomes 7, equal to the stored value, and its
    // report would be lost. The rows at plus and minus 2^32 would be cut to 0.
    const struct {
        std::int64_t written;
        bool reported;
    } rows[] = {{4294967296LL, true}, {-4294967296LL, true}, {4294967303LL, true}, {7, false}, {8, true}};
    for (std::size_t row = 0; row < std::size(rows); ++row) {
        MapAccessor storage;
        test_support::change_recorder changes;
        storage.setChangeCallback(changes.callback());
        storage.write(L"Obj", L"k", Value(std::int32_t{7}));
        changes.take();

        EXPECT_NO_THROW(storage.write(L"Obj", L"k", Value(rows[row].written))) << "row " << row;
        const auto stored = storage.read(L"Obj", L"k");
        ASSERT_TRUE(stored) << "row " << row;
        // Holds for the row with 7 too: the int64 replaces the int32 although equal numbers give
        // no report.
        EXPECT_EQ(stored->kind(), settings_lite::value_kind::int64) << "row " << row;
        EXPECT_EQ(stored->toInt64(), rows[row].written) << "row " << row;
        const std::vector<change> expected =
            rows[row].reported ? std::vector<change>{{ChangeType::Changed, L"Obj", L"k",
                                                      std::to_wstring(rows[row].written)}}
                               : std::vector<change>{};
        EXPECT_EQ(changes.take(), expected) << "row " << row;
    }
}

TEST(MapAccessor, EveryWriteSignalsTheEventAndDeletesDoNot) {
    MapAccessor storage;
    const win::unique_handle event = tasklib::detail::create_event(true, false);
    storage.setChangeEvent(event.get());
    storage.write(L"o", L"k", Value(L"v"));
    // A zero timeout only polls, so the event must be signalled by the time write returns.
    EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_OBJECT_0);
    // Without the reset, the signal of the first write could satisfy the next wait.
    ResetEvent(event.get());
    // Writing the same value again is not a reported change, yet it signals the event: the event
    // marks writes, not differences.
    storage.write(L"o", L"k", Value(L"v"));
    EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_OBJECT_0);
    ResetEvent(event.get());
    storage.deleteValue(L"o", L"k");
    EXPECT_EQ(WaitForSingleObject(event.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

} // namespace
} // namespace zel::settings_accessor
