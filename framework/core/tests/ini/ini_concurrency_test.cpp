// INI files shared with other threads and processes: byte-range locks against locks, retries
// while another program holds the file or the lock, and one-shot writers in several processes.
// (Wine lets ReadFile through a locked range, so only lock against lock is checked.)
#include "framework/core/files/file_range_lock.h"
#include "framework/core/handles/handle.h"
#include "framework/core/ini/ini_file.h"
#include "framework/core/ini/ini_file_access.h"
#include "framework/core/ini/ini_one_shot.h"
#include "framework/core/tests/child_process.h"
#include "framework/core/tests/ini/ini_test_support.h"
#include "framework/core/tests/temp_test_file.h"
#include "framework/core/tests/test_threads.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

#include <windows.h>

namespace {

using zel::test_support::background_call;
using zel::test_support::describe;
using zel::test_support::temp_test_file;
using zel::test_support::test_event;

constexpr DWORD lock_violation = ERROR_LOCK_VIOLATION;
constexpr DWORD sharing_violation = ERROR_SHARING_VIOLATION;
// This is already the layout that saving produces: the UTF-8 mark, a blank line, then the section.
// A byte comparison with it shows whether anybody wrote.
const std::string original = "\xEF\xBB\xBF\r\n[s]\r\nk=v\r\n";

zel::win::unique_handle open_shared(const std::wstring& path) {
    // Sharing everything means that these opens do not conflict with each other, so a refusal in
    // the lock tests comes from the lock.
    return zel::win::unique_handle(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                               OPEN_EXISTING, 0, nullptr));
}

TEST(ini_locks, a_held_lock_refuses_conflicting_locks_after_the_retries) {
    temp_test_file target(L"zel_ini_locked.ini");
    ASSERT_TRUE(target.write(original));
    // Three attempts 10 ms apart, so that each expected failure below returns quickly instead of
    // using up the default budget.
    const zel::ini::scoped_retry_policy quick({3, 10});
    const zel::win::unique_handle holder = open_shared(target.path());
    // Windows ties a byte-range lock to the handle that took it, so a second handle conflicts with
    // the first even within one process.
    const zel::win::unique_handle other = open_shared(target.path());
    ASSERT_TRUE(holder && other);

    zel::files::file_range_lock exclusive;
    ASSERT_TRUE(exclusive.try_lock(holder.get(), true));
    zel::files::file_range_lock probe;
    // An exclusive lock turns away even a shared request, which is what a reader asks for.
    EXPECT_FALSE(probe.try_lock(other.get(), false));
    EXPECT_EQ(GetLastError(), lock_violation);

    zel::ini::ini_file file;
    // This section marks the tree: a failed load has to leave it in place.
    file.root().get_or_create_section(L"kept");
    EXPECT_FALSE(file.load(target.path()));
    EXPECT_EQ(GetLastError(), lock_violation);
    EXPECT_EQ(describe(file.root()), L"[kept]\n");
    EXPECT_FALSE(zel::ini::write_string(target.path(), L"s", L"j", L"w"));
    EXPECT_EQ(GetLastError(), lock_violation);
    // Saving the whole tree respects the lock in the same way as the one-shot writer does.
    EXPECT_FALSE(file.save(target.path()));
    EXPECT_EQ(GetLastError(), lock_violation);

    exclusive.unlock();
    ASSERT_TRUE(exclusive.try_lock(holder.get(), false));  // shared: readers pass, writers wait
    EXPECT_TRUE(file.load(target.path()));
    EXPECT_EQ(describe(file.root()), L"[s]\nk=v\n");
    EXPECT_FALSE(zel::ini::write_string(target.path(), L"s", L"j", L"w"));
    EXPECT_EQ(GetLastError(), lock_violation);
    // The shared lock still refuses an exclusive request from the other handle, which explains why
    // the writer above failed while the load passed.
    EXPECT_FALSE(probe.try_lock(other.get(), true));
    EXPECT_EQ(GetLastError(), lock_violation);

    exclusive.unlock();
    EXPECT_TRUE(probe.try_lock(other.get(), true));
    probe.unlock();
    // The file is compared at the very end, so it covers each refused write and save above.
    EXPECT_EQ(target.read(), original);
}

// Another thread holds the resource for 300 ms, well inside the default budget of 50 attempts
// 100 ms apart.
void hold_for_300_ms(std::function<bool()> take, const test_event& held) {
    // A failed ASSERT returns from this helper alone. The event then stays unset, and the waiting
    // test fails at its own wait for it.
    ASSERT_TRUE(take());
    held.set();
    // The resource is still held when this function returns; the caller's lambda releases it
    // afterwards.
    Sleep(300);
}

TEST(ini_locks, a_lock_released_within_the_budget_lets_the_writer_through) {
    temp_test_file target(L"zel_ini_lock_released.ini");
    ASSERT_TRUE(target.write(original));
    zel::win::unique_handle holder = open_shared(target.path());
    zel::win::unique_handle other = open_shared(target.path());
    ASSERT_TRUE(holder && other);
    zel::files::file_range_lock lock;
    test_event held;
    // The holder lets the file go with its lock, as a writer does: a file still open elsewhere
    // cannot be replaced by the writer's new one.
    background_call holding([&] {
        hold_for_300_ms([&] { return lock.try_lock(holder.get(), true); }, held);
        lock.unlock();
        holder.reset();
    });
    ASSERT_TRUE(held.wait(5000));
    zel::files::file_range_lock probe;
    // Without this check the test could pass with no conflict at all, and so without a single
    // retry.
    ASSERT_FALSE(probe.try_lock(other.get(), false));  // really held now
    // The probing handle has to go as well, or it would itself keep the file open while the writer
    // replaces it.
    other.reset();

    const bool written = zel::ini::write_string(target.path(), L"s", L"j", L"w");
    // The code is saved at once, since the checks that follow may call functions that change the
    // thread's last error.
    const DWORD code = GetLastError();
    EXPECT_TRUE(written);
    EXPECT_EQ(code, 0u);
    EXPECT_TRUE(holding.finished_within(5000));
    // The new key j stands before k: keys are written in sorted order, not in the order they were
    // added.
    EXPECT_EQ(target.read(), "\xEF\xBB\xBF\r\n[s]\r\nj=w\r\nk=v\r\n");
}

zel::win::unique_handle open_exclusively(const std::wstring& path) {
    // A share mode of 0 makes other opens for reading or writing fail with a sharing violation
    // until this handle is closed.
    return zel::win::unique_handle(
        CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

TEST(ini_sharing, a_file_held_without_sharing_is_retried_until_released) {
    temp_test_file target(L"zel_ini_shared_later.ini");
    ASSERT_TRUE(target.write(original));
    test_event held;
    zel::win::unique_handle holder;
    background_call holding([&] {
        hold_for_300_ms(
            [&] {
                // The handle is opened on the background thread before the event is set, so the
                // test thread finds the file already held.
                holder = open_exclusively(target.path());
                return static_cast<bool>(holder);
            },
            held);
        holder.reset();
    });
    ASSERT_TRUE(held.wait(5000));
    // This confirms that an open really fails now, so the load below can succeed only by trying
    // again.
    ASSERT_FALSE(open_shared(target.path()));
    ASSERT_EQ(GetLastError(), sharing_violation);

    zel::ini::ini_file file;
    EXPECT_TRUE(file.load(target.path()));
    // A successful load leaves 0 behind, even though its earlier attempts met a sharing violation.
    EXPECT_EQ(GetLastError(), 0u);
    EXPECT_EQ(describe(file.root()), L"[s]\nk=v\n");
    EXPECT_TRUE(holding.finished_within(5000));
}

TEST(ini_sharing, a_file_held_past_the_budget_gives_32_and_one_shot_writers_do_not_retry) {
    temp_test_file target(L"zel_ini_shared_never.ini");
    ASSERT_TRUE(target.write(original));
    const zel::win::unique_handle holder = open_exclusively(target.path());
    ASSERT_TRUE(holder);
    {
        // Five attempts 20 ms apart run out in about a tenth of a second, while the holder keeps
        // the file for the whole test.
        const zel::ini::scoped_retry_policy quick({5, 20});
        zel::ini::ini_file file;
        file.root().get_or_create_section(L"kept");
        EXPECT_FALSE(file.load(target.path()));
        EXPECT_EQ(GetLastError(), sharing_violation);
        EXPECT_EQ(describe(file.root()), L"[kept]\n");
        EXPECT_FALSE(file.save(target.path()));
        EXPECT_EQ(GetLastError(), sharing_violation);
    }
    {
        // With a budget of minutes, only a writer that opens once returns within seconds.
        const zel::ini::scoped_retry_policy slow({50, 5000});
        // Both start with values opposite to the expected ones, so the checks cannot pass unless
        // the call has stored its own results.
        bool written = true;
        DWORD code = 0;
        background_call writer([&] {
            written = zel::ini::write_string(target.path(), L"s", L"j", L"w");
            // The last error belongs to the thread, so it must be read on the one that made the
            // call.
            code = GetLastError();
        });
        // Using the whole budget would take about 50 times 5,000 ms, some four minutes, far beyond
        // this bound.
        ASSERT_TRUE(writer.finished_within(5000));
        EXPECT_FALSE(written);
        EXPECT_EQ(code, sharing_violation);
    }
}

constexpr int writer_processes = 4;
constexpr int keys_per_writer = 100;

// The writers' semaphore and start event, named after the shared file (which carries the parent's
// process id), so that copies of this test running at once keep to their own.
std::wstring writers_object(const wchar_t* what, const std::wstring& path) {
    return L"Local\\zel_ini_test_writers_" + std::wstring(what) + L"_" + path.substr(path.find_last_of(L'\\') + 1);
}

// Child side: one of the writer processes. Its keys carry its process id.
TEST(ini_cross_process, child_writer) {
    // In an ordinary run of the test program there is no report path, and the test skips itself.
    const std::optional<std::wstring> path = zel::test_support::child_report_path();
    if (!path) {
        GTEST_SKIP() << "runs only as a child";
    }
    // The child opens the two objects and does not create them, so the parent must have made both
    // before it starts any child.
    const zel::win::unique_handle ready(
        OpenSemaphoreW(SEMAPHORE_MODIFY_STATE, FALSE, writers_object(L"ready", *path).c_str()));
    const zel::win::unique_handle go(OpenEventW(SYNCHRONIZE, FALSE, writers_object(L"go", *path).c_str()));
    ASSERT_TRUE(ready && go);
    // Each child adds one count to report that it is up, then blocks on the event so that the
    // writers begin together.
    ASSERT_TRUE(ReleaseSemaphore(ready.get(), 1, nullptr));
    ASSERT_EQ(WaitForSingleObject(go.get(), zel::test_support::hang_bound_ms(20000)), WAIT_OBJECT_0);

    // Callers of the one-shot writers retry a lock conflict themselves; a short pause keeps the
    // four writers interleaving.
    const zel::ini::scoped_retry_policy quick({500, 10});
    // Process 1234 writes the keys p1234_0 to p1234_99, each with its own index as the value; the
    // parent relies on this form.
    const std::wstring prefix = L"p" + std::to_wstring(GetCurrentProcessId()) + L"_";
    for (int i = 0; i < keys_per_writer; ++i) {
        bool written = false;
        // A lock conflict that outlasts the policy's budget is tried again, up to ten calls for
        // each key. Any other error ends the child at once.
        for (int attempt = 0; attempt < 10 && !written; ++attempt) {
            written = zel::ini::write_int64(*path, L"writers", prefix + std::to_wstring(i), i);
            ASSERT_TRUE(written || GetLastError() == lock_violation) << GetLastError();
        }
        ASSERT_TRUE(written) << "key " << i;
    }
}

TEST(ini_cross_process, concurrent_one_shot_writers_lose_no_key) {
    temp_test_file target(L"zel_ini_cross_process_" + std::to_wstring(GetCurrentProcessId()) + L".ini");
    // The count starts at 0 and can reach 4, one for each child that reports ready.
    const zel::win::unique_handle ready(
        CreateSemaphoreW(nullptr, 0, writer_processes, writers_object(L"ready", target.path()).c_str()));
    // A manual-reset event stays set, so one SetEvent releases all four children; an auto-reset
    // event would release just one.
    const zel::win::unique_handle go(CreateEventW(nullptr, TRUE, FALSE, writers_object(L"go", target.path()).c_str()));
    ASSERT_TRUE(ready && go);

    zel::test_support::child_outcome outcomes[writer_processes] = {};
    std::vector<std::unique_ptr<background_call>> writers;
    for (zel::test_support::child_outcome& outcome : outcomes) {
        // The captured reference is bound to an element of outcomes, not to a loop copy, so each
        // thread fills its own slot and remains valid after the loop moves on.
        writers.push_back(std::make_unique<background_call>(
            [&] { outcome = zel::test_support::run_child_test(L"ini_cross_process.child_writer", target.path()); }));
    }
    bool all_ready = true;
    for (int i = 0; i < writer_processes; ++i) {
        // Once a wait has timed out, the && skips the remaining ones, so a child that fails to
        // start costs one timeout instead of four.
        all_ready =
            all_ready && WaitForSingleObject(ready.get(), zel::test_support::hang_bound_ms(20000)) == WAIT_OBJECT_0;
    }
    // The event is set even when a child is missing, so that those already waiting can finish
    // rather than sit out their timeout.
    SetEvent(go.get());
    EXPECT_TRUE(all_ready);
    for (const auto& writer : writers) {
        EXPECT_TRUE(writer->finished_within(30000));
    }
    // The background calls are destroyed before the outcomes they write to are read.
    writers.clear();
    for (const zel::test_support::child_outcome& outcome : outcomes) {
        EXPECT_EQ(outcome.exit_code, 0u) << outcome.output;
    }

    zel::ini::ini_file file;
    ASSERT_TRUE(file.load(target.path()));
    const zel::ini::section& keys = file.root().find_section(L"writers");
    // Four writers with 100 keys each give 400. A writer that saved over another's change from an
    // old copy would leave fewer.
    EXPECT_EQ(keys.values().size(), static_cast<size_t>(writer_processes * keys_per_writer));
    std::map<std::wstring, int> per_writer;
    for (const auto& [key, value] : keys.values()) {
        // The key p1234_7 splits at the underscore into the writer p1234 and the index 7, which
        // must equal the stored value.
        ++per_writer[key.substr(0, key.find(L'_'))];
        EXPECT_EQ(key.substr(key.find(L'_') + 1), value);
    }
    EXPECT_EQ(per_writer.size(), static_cast<size_t>(writer_processes));
    for (const auto& [writer, count] : per_writer) {
        EXPECT_EQ(count, keys_per_writer) << testing::PrintToString(writer);
    }
}

} // namespace
