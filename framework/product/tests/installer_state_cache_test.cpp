// The cached load of the installer state: when it reads again, what a failed read does, and
// the one lock around the whole load.
#include "framework/product/installer/installer_state_cache.h"

#include "framework/core/tests/test_threads.h"
#include "framework/product/tests/state_test_support.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

using zel::rigwell::State;
using zel::rigwell::detail::state_cache;

// A cache over a fake clock, a fake setup.ini time and a reader that counts its calls.
class StateCacheTest : public ::testing::Test {
protected:
    state_cache cache{[this](State& state) { return read(state); }, [this] { return now; },
                      [this](const std::wstring& path) {
                          last_path = path;
                          return file_time;
                      }};

    bool read(State& state) {
        ++reads;
        if (!read_succeeds) {
            return false;
        }
        state.setup_folder = L"C:\\setup";
        state.program_folder = L"read " + std::to_wstring(reads);
        return true;
    }

    std::wstring load() {
        State state;
        loaded = cache.load(state);
        return state.program_folder;
    }

    int64_t now = 1000;
    int64_t file_time = 0;
    bool read_succeeds = true;
    int reads = 0;
    bool loaded = false;
    std::wstring last_path;
};

TEST_F(StateCacheTest, ReadsAgainOnlyWhenSetupIniIsNewerThanThePreviousLoad) {
    file_time = 900;
    EXPECT_EQ(load(), L"read 1");
    EXPECT_TRUE(loaded);

    now = 1001;
    EXPECT_EQ(load(), L"read 1");
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(last_path, L"C:\\setup\\setup.ini");

    // Changed within the second of the previous load: not later, so the copy is used.
    file_time = 1001;
    now = 1001;
    EXPECT_EQ(load(), L"read 1");
    EXPECT_EQ(reads, 1);

    file_time = 1002;
    now = 1003;
    EXPECT_EQ(load(), L"read 2");
    EXPECT_EQ(load(), L"read 2");
    EXPECT_EQ(reads, 2);
}

TEST_F(StateCacheTest, FailedReadKeepsTheCopyAndForcesTheNextRead) {
    file_time = 10;
    EXPECT_EQ(load(), L"read 1");

    file_time = 2000;
    now = 2001;
    read_succeeds = false;
    load();
    EXPECT_FALSE(loaded);
    EXPECT_EQ(reads, 2);

    // The previous-load time went back to 0: any existing setup.ini is newer.
    file_time = 5;
    now = 2002;
    load();
    EXPECT_FALSE(loaded);
    EXPECT_EQ(reads, 3);

    // A setup.ini that cannot be examined (time 0) is not newer than 0: the old copy serves.
    file_time = 0;
    EXPECT_EQ(load(), L"read 1");
    EXPECT_TRUE(loaded);
    EXPECT_EQ(reads, 3);
}

TEST_F(StateCacheTest, WithoutACopyEveryLoadReads) {
    read_succeeds = false;
    load();
    load();
    EXPECT_EQ(reads, 2);
    EXPECT_FALSE(loaded);
    read_succeeds = true;
    EXPECT_EQ(load(), L"read 3");
    EXPECT_TRUE(loaded);
}

// A cache whose first read stops until released, and that counts its reads.
struct held_first_read {
    zel::test_support::test_event entered, release;
    std::atomic<int> reads{0};

    state_cache::reader reader() {
        return [this](State& state) {
            if (reads++ == 0) {
                entered.set();
                release.wait(60000);
            }
            state.setup_folder = L"C:\\setup";
            return true;
        };
    }
    state_cache cache(std::chrono::milliseconds lock_wait) {
        return state_cache(reader(), [] { return int64_t{1}; }, [](const std::wstring&) { return int64_t{0}; },
                           lock_wait);
    }
};

TEST(StateCacheLockTest, OneLoadAtATimeFromReadToCopy) {
    held_first_read held;
    state_cache cache = held.cache(zel::product::product_state_wait);

    zel::test_support::background_call first([&] {
        State state;
        cache.load(state);
    });
    ASSERT_TRUE(held.entered.wait(5000));
    bool second_loaded = false;
    zel::test_support::background_call second([&] {
        State state;
        second_loaded = cache.load(state);
    });
    EXPECT_TRUE(second.still_running_after(200));
    held.release.set();
    ASSERT_TRUE(second.finished_within(5000));
    ASSERT_TRUE(first.finished_within(5000));
    EXPECT_TRUE(second_loaded);
    EXPECT_EQ(held.reads.load(), 1);  // the second load found the first one's copy
}

// A read that hangs (setup.ini on a network path that does not answer, in a check the first
// page left at its bound) holds every other load only for the lock's wait: that load fails as a
// failed read would, and the hung read's late copy still counts.
TEST(StateCacheLockTest, AHungReadHoldsOtherLoadsOnlyForTheWait) {
    held_first_read held;
    state_cache cache = held.cache(std::chrono::milliseconds(300));
    bool second_loaded = true;
    {
        zel::test_support::background_call hung([&] {
            State state;
            cache.load(state);
        });
        ASSERT_TRUE(held.entered.wait(10000));
        zel::test_support::background_call second([&] {
            State state;
            second_loaded = cache.load(state);
        });
        EXPECT_TRUE(second.finished_within(20000)) << "the load waits for the hung read";
        held.release.set();
        ASSERT_TRUE(hung.finished_within(10000));
    }
    EXPECT_FALSE(second_loaded);
    State state;
    EXPECT_TRUE(cache.load(state));
    EXPECT_EQ(held.reads.load(), 1) << "the hung read's copy serves later loads";
}

TEST(StateCacheFileTimeTest, ModificationTimeInSecondsOrZero) {
    zel::test_support::scratch_folder folder;
    const std::wstring path = folder.file(L"setup.ini");
    EXPECT_EQ(zel::rigwell::detail::file_modification_time(path), 0);
    ASSERT_TRUE(zel::test_support::write_file(path, "[Common]\n"));
    {
        const zel::win::unique_handle file(
            CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(file);
        // 1700000000 s after 1970, as a FILETIME (100 ns since 1601).
        const uint64_t ticks = (1700000000ull + 11644473600ull) * 10000000ull;
        const FILETIME written{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
        ASSERT_TRUE(SetFileTime(file.get(), nullptr, nullptr, &written));
    }
    EXPECT_EQ(zel::rigwell::detail::file_modification_time(path), 1700000000);
}

} // namespace
