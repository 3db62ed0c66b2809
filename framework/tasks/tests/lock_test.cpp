// The reader/writer locks: the recursive fallback lock, the framework's shared_mutex in the form
// the running Windows version selects, and one run of these tests under Windows 8.1, where the
// fallback is taken for real.
#include "framework/core/tests/child_process.h"
#include "framework/core/tests/temp_test_file.h"
#include "framework/core/tests/test_threads.h"
#include "framework/core/tests/wine_version_override.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/exceptions/format.h"
#include "framework/core/system/os_version.h"
#include "framework/tasks/sync/global_lock.h"
#include "framework/tasks/sync/recursive_shared_mutex.h"
#include "framework/tasks/sync/shared_mutex.h"

#include <gtest/gtest.h>

#include <atomic>

namespace zel {
namespace {

using test_support::background_call;
using test_support::test_event;
using threading::recursive_shared_mutex;

// Checks who may hold the reader/writer locks together, who has to wait, and which release lets a
// waiter go on. The usual pattern holds the lock on the test thread, starts a background_call that
// wants it, sees that call still blocked after 200 ms, then releases and expects it to finish. The
// recursive lock is also driven through its try functions with invented thread ids. The last test
// starts a copy of the program under Windows 8.1, where shared_mutex has to use that recursive
// lock.
TEST(recursive_shared_mutex, a_reader_cannot_become_the_writer_and_keeps_reading) {
    recursive_shared_mutex lock;
    lock.lock_shared();
    try {
        // Waiting here could never end, as the thread would wait for its own read hold; the lock
        // throws instead.
        lock.lock();
        FAIL() << "a reader got the exclusive hold";
    } catch (const exceptions::error& e) {
        EXPECT_STREQ(e.what(), "zel::threading::recursive_shared_mutex::try_set_exclusive_mode: writer lock is not "
                               "enabled when thread holds reader lock.");
        EXPECT_EQ(e.code(), -1);
    }
    // A writer on another thread shows from outside that the refused attempt neither dropped the
    // read hold nor left the lock marked as written.
    background_call writer([&] {
        lock.lock();
        lock.unlock();
    });
    EXPECT_TRUE(writer.still_running_after(200)) << "the read hold stayed";
    lock.unlock_shared();
    EXPECT_TRUE(writer.finished_within(2000));
}

TEST(recursive_shared_mutex, the_writer_re_enters_at_once_and_may_read) {
    recursive_shared_mutex lock;
    lock.lock();
    lock.lock();
    // Exclusive holds are counted and this thread has two. The read hold is taken and given back
    // in between, so after one unlock a single exclusive hold still keeps the reader out.
    lock.lock_shared();
    lock.unlock_shared();
    lock.unlock();
    background_call reader([&] {
        lock.lock_shared();
        lock.unlock_shared();
    });
    EXPECT_TRUE(reader.still_running_after(200)) << "one exclusive hold is left";
    lock.unlock();
    EXPECT_TRUE(reader.finished_within(2000));
}

TEST(recursive_shared_mutex, a_reader_waits_for_the_writers_last_release) {
    recursive_shared_mutex lock;
    lock.lock();
    lock.lock();
    std::atomic<bool> read{false};
    background_call reader([&] {
        lock.lock_shared();
        read = true;
        lock.unlock_shared();
    });
    EXPECT_TRUE(reader.still_running_after(200));
    lock.unlock();
    // The first of two releases must not let the reader in; only the count reaching zero does.
    EXPECT_TRUE(reader.still_running_after(200));
    EXPECT_FALSE(read.load());
    lock.unlock();
    EXPECT_TRUE(reader.finished_within(2000));
    EXPECT_TRUE(read.load());
}

TEST(recursive_shared_mutex, a_first_writer_waits_for_every_reader) {
    recursive_shared_mutex lock;
    lock.lock_shared();
    // The same thread reads twice, and each hold needs its own release. With the other reader
    // there are three in all.
    lock.lock_shared();
    const test_event other_reads;
    const test_event other_may_leave;
    background_call other_reader([&] {
        lock.lock_shared();
        other_reads.set();
        // The hold stays until the test says so, with a bound so that a failing test still ends.
        other_may_leave.wait(5000);
        lock.unlock_shared();
    });
    // The third hold must be in place before the writer starts, or the writer might meet only two.
    ASSERT_TRUE(other_reads.wait(2000));
    background_call writer([&] {
        lock.lock();
        lock.unlock();
    });
    EXPECT_TRUE(writer.still_running_after(200));
    lock.unlock_shared();
    lock.unlock_shared();
    EXPECT_TRUE(writer.still_running_after(200)) << "one reader is left";
    other_may_leave.set();
    EXPECT_TRUE(writer.finished_within(2000));
    EXPECT_TRUE(other_reader.finished_within(2000));
}

TEST(recursive_shared_mutex, tries_hand_out_the_event_to_wait_on) {
    recursive_shared_mutex lock;
    // The try functions are told the thread id, so one thread can play both the writer and the
    // reader without blocking.
    constexpr DWORD writer_id = 0x1000;
    constexpr DWORD reader_id = 0x2000;
    EXPECT_TRUE(lock.try_set_exclusive(writer_id).acquired);
    EXPECT_TRUE(lock.try_set_exclusive(writer_id).acquired) << "re-entry";
    EXPECT_TRUE(lock.try_lock_shared(writer_id).acquired) << "the writer reads";
    // A refused try does not wait. It returns the event to wait on, and the caller has to try
    // again once the event is set.
    const recursive_shared_mutex::attempt refused = lock.try_lock_shared(reader_id);
    EXPECT_FALSE(refused.acquired);
    ASSERT_NE(refused.wait_event, nullptr);
    EXPECT_EQ(WaitForSingleObject(refused.wait_event, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "reset for the waiter";
    const recursive_shared_mutex::attempt second_writer = lock.try_set_exclusive(reader_id);
    EXPECT_FALSE(second_writer.acquired);
    // Readers and writers that are refused wait on the same event, so its signal only means that
    // the state is worth another look.
    EXPECT_EQ(second_writer.wait_event, refused.wait_event);
    lock.unlock();
    EXPECT_EQ(WaitForSingleObject(refused.wait_event, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "one hold left";
    lock.unlock();
    // Two exclusive holds were taken, so the second unlock is the one that signals. The read hold
    // taken as the writer is still open and does not hold the signal back.
    EXPECT_EQ(WaitForSingleObject(refused.wait_event, 0), WAIT_OBJECT_0) << "set when the writer leaves";
    // The signal itself grants nothing; the lock is taken by this new attempt.
    EXPECT_TRUE(lock.try_lock_shared(reader_id).acquired);
}

// The bounded waits: a writer waiting for readers looks at the state again after 5 s even
// when no signal comes. Here its state changes without one (a second writer mark for it), and
// only the recheck lets it go on.
TEST(lock_recheck, a_waiting_writer_looks_again_after_five_seconds_without_a_signal) {
    recursive_shared_mutex lock;
    lock.lock_shared();
    std::atomic<DWORD> writer_id{0};
    const test_event started;
    const test_event written;
    const test_event may_leave;
    background_call writer([&] {
        // Stored before the event is set, so the id is there when the test thread reads it.
        writer_id = GetCurrentThreadId();
        started.set();
        lock.lock();
        written.set();
        may_leave.wait(10000);
        // Two releases for one lock(): the test thread adds a second exclusive hold in this
        // thread's name.
        lock.unlock();
        lock.unlock();
    });
    ASSERT_TRUE(started.wait(2000));
    // Also gives the writer time to enter its wait, so that the change of state comes after its
    // first look.
    EXPECT_TRUE(written.still_unset_after(500)) << "waits for the reader";
    const ULONGLONG marked = GetTickCount64();
    // Granted although this thread still reads, because the id is that of the writer already
    // waiting.
    ASSERT_TRUE(lock.try_set_exclusive(writer_id.load()).acquired);
    ASSERT_TRUE(written.wait(8000)) << "the recheck lets the writer go on";
    // The 5 s wait began about 500 ms earlier, so the recheck is due about 4.5 s after the mark.
    // That is well above the 2 s that rule out a signal and below the 8 s limit.
    EXPECT_GE(GetTickCount64() - marked, 2000u) << "no signal woke it";
    may_leave.set();
    EXPECT_TRUE(writer.finished_within(2000));
    // Released only now, so the writer cannot have been let in by the reader leaving.
    lock.unlock_shared();
}

TEST(shared_mutex, the_form_follows_the_windows_version) {
    const sync::shared_mutex lock;
    EXPECT_EQ(lock.is_fallback(), environment::is_windows81());
    const sync::shared_mutex second;
    EXPECT_EQ(second.is_fallback(), lock.is_fallback()) << "chosen once per process";
}

TEST(shared_mutex, readers_share_and_a_writer_waits_for_them) {
    sync::shared_mutex lock;
    lock.lock_shared();
    // Must finish while this thread still reads; a plain exclusive lock would block it here.
    background_call other_reader([&] { const sync::shared_lock also_reading(lock); });
    EXPECT_TRUE(other_reader.finished_within(2000));
    background_call writer([&] { const sync::unique_lock writing(lock); });
    EXPECT_TRUE(writer.still_running_after(200));
    lock.unlock_shared();
    EXPECT_TRUE(writer.finished_within(2000));
}

TEST(shared_mutex, a_writer_blocks_readers_until_it_leaves) {
    sync::shared_mutex lock;
    std::atomic<bool> read{false};
    lock.lock();
    background_call reader([&] {
        const sync::shared_lock reading(lock);
        read = true;
    });
    EXPECT_TRUE(reader.still_running_after(200));
    EXPECT_FALSE(read.load());
    lock.unlock();
    EXPECT_TRUE(reader.finished_within(2000));
    EXPECT_TRUE(read.load());
}

TEST(global_lock, is_one_lock_and_swaps_references) {
    EXPECT_EQ(tasklib::global_lock(), tasklib::global_lock());
    std::shared_ptr<int> slot = std::make_shared<int>(1);
    // The old reference is returned rather than dropped, so its object lives on until the caller
    // lets go of it.
    const std::shared_ptr<int> previous = tasklib::exchange_under_global_lock(slot, std::make_shared<int>(2));
    EXPECT_EQ(*previous, 1);
    EXPECT_EQ(*tasklib::copy_under_global_lock(slot), 2);
}

// Child side of the Windows 8.1 run: the lock tests ran before it in the same process.
TEST(shared_mutex_child, report_form) {
    const std::optional<std::wstring> report = test_support::child_report_path();
    // Without a report path this is an ordinary run, where there is no parent to read the answer.
    if (!report) {
        GTEST_SKIP() << "runs only as a child of shared_mutex_windows81.takes_the_fallback_for_real";
    }
    const sync::shared_mutex lock;
    // The parent compares this text as a whole, so the wording here and the expectation there must
    // change together.
    ASSERT_TRUE(test_support::write_file(
        *report, format("fallback=%d win81=%d", lock.is_fallback() ? 1 : 0, environment::is_windows81() ? 1 : 0)));
}

TEST(shared_mutex_windows81, takes_the_fallback_for_real) {
    // The version override is set for a program name, so the child runs from a copy with its own
    // name and the other runs of the test program keep their version.
    const test_support::temp_test_file copy(L"tasks_locks_win81.exe");
    const test_support::temp_test_file report(L"tasks_locks_win81.txt");
    // FALSE allows overwriting a copy that an earlier run left behind.
    ASSERT_TRUE(CopyFileW(test_support::own_executable_path().c_str(), copy.path().c_str(), FALSE)) << GetLastError();
    // Has to stay alive while the child runs. Being declared last of the three, it is also undone
    // before the copy and the report go.
    const test_support::wine_version_override version(L"tasks_locks_win81.exe", L"win81");
    ASSERT_EQ(version.status(), ERROR_SUCCESS);
    // The filter leaves out shared_mutex_windows81, so the child does not start a child of its
    // own. The lock tests share one process with report_form, so they use the form that it
    // reports.
    const test_support::child_outcome child = test_support::run_child_test(
        L"recursive_shared_mutex.*:shared_mutex.*:global_lock.*:shared_mutex_child.*", report.path(), copy.path());
    EXPECT_EQ(child.exit_code, 0u) << child.output;
    // The leading space matters: without it "10 failed" would match as well.
    EXPECT_NE(child.output.find(" 0 failed"), std::string::npos) << child.output;
    // Shows that the override took effect and the fallback was chosen; the lock tests alone would
    // pass with either form.
    EXPECT_EQ(report.read(), "fallback=1 win81=1");
}

} // namespace
} // namespace zel
