// thread_sample.cpp: thread samples and their per-thread table (see thread_sample.h).
#include "framework/tasks/accounting/thread_sample.h"

#include "framework/core/handles/handle.h"
#include "framework/core/modules/optional_export.h"
#include "framework/tasks/time/filetime.h"
#include "framework/tasks/sync/shared_mutex.h"

#include <unordered_map>

namespace zel::tasklib {

namespace {

// FILETIME of 1970-01-01.
constexpr int64_t unix_epoch_filetime = 116444736000000000;
// THREAD_QUERY_LIMITED_INFORMATION and THREAD_RESUME.
constexpr DWORD sample_access = 0x1800;

using query_cycles_fn = BOOL(WINAPI*)(HANDLE, PULONG64);

// The export is looked up once, on first use; thread_cycles treats a null result as a failed
// reading.
query_cycles_fn query_thread_cycles() noexcept {
    static const win::optional_export<query_cycles_fn> query(L"kernel32.dll", "QueryThreadCycleTime");
    return query.get();
}

// On failure the caller's value is left untouched, so the result must be checked before it is
// used.
bool thread_cycles(HANDLE thread, uint64_t& cycles) noexcept {
    const query_cycles_fn query = query_thread_cycles();
    ULONG64 value = 0;
    if (query == nullptr || !query(thread, &value)) {
        return false;
    }
    cycles = value;
    return true;
}

// Counts the open runs of each thread id. Runs can nest on one thread, so an entry is a count and
// not a flag, and it exists only while at least one run is open.
class thread_table {
public:
    thread_table() : users_(initial_buckets) { users_.max_load_factor(1.0f); }

    void add_user(DWORD thread_id) {
        const sync::unique_lock guard(lock_);
        // A new id starts at 0 here and becomes 1.
        ++users_[thread_id];
    }

    void remove_user(DWORD thread_id) noexcept {
        const sync::unique_lock guard(lock_);
        const auto found = users_.find(thread_id);
        // With two nested runs the first removal leaves 1 and the second erases the entry. An
        // unknown id is ignored.
        if (found != users_.end() && --found->second <= 0) {
            users_.erase(found);
        }
    }

    int32_t users(DWORD thread_id) {
        const sync::shared_lock guard(lock_);
        // Uses find because operator[] would insert a missing id, which must not happen under a
        // shared lock.
        const auto found = users_.find(thread_id);
        return found == users_.end() ? 0 : found->second;
    }

private:
    static constexpr size_t initial_buckets = 8;

    sync::shared_mutex lock_;
    std::unordered_map<DWORD, int32_t> users_;
};

// Never destroyed: runs may end on any thread until the process is gone.
thread_table& table() {
    static thread_table* const instance = new thread_table;
    return *instance;
}

// Built during start-up; a function-local static, so that a run begun from another unit's
// initialiser, whatever the link order, finds it too.
[[maybe_unused]] const bool table_ready = (table(), true);

} // namespace

// GetCurrentThread returns a pseudo-handle, so nothing is opened and nothing needs closing.
bool current_thread_cycles(uint64_t& cycles) noexcept {
    return thread_cycles(GetCurrentThread(), cycles);
}

// Cycles and times carry separate valid flags, since either reading can fail alone. A thread that
// cannot be opened gives the default sample.
thread_sample sample_thread(DWORD thread_id) noexcept {
    thread_sample sample;
    const win::unique_handle thread(OpenThread(sample_access, FALSE, thread_id));
    if (!thread) {
        return sample;
    }
    sample.cycles_valid = thread_cycles(thread.get(), sample.cycles);
    FILETIME creation{}, exit{}, kernel{}, user{};
    if (GetThreadTimes(thread.get(), &creation, &exit, &kernel, &user)) {
        sample.times_valid = true;
        // Moves the origin from 1601 to 1970 but keeps 100 ns units: 116444736010000000 becomes
        // 10000000, one second after the epoch. Kernel and user times below are durations and are
        // not shifted.
        sample.creation_time = detail::to_int64(creation) - unix_epoch_filetime;
        sample.exit_time = detail::to_int64(exit) - unix_epoch_filetime;
        sample.kernel_time = detail::to_int64(kernel);
        sample.user_time = detail::to_int64(user);
    }
    return sample;
}

// The user is counted even when the sample then fails, so every begin that returns must be
// followed by one thread_sample_end or thread_sample_release.
thread_sample thread_sample_begin(DWORD thread_id) {
    table().add_user(thread_id);
    return sample_thread(thread_id);
}

// The entry goes before the sample is taken, so it is removed whether or not the thread can still
// be opened.
thread_sample thread_sample_end(DWORD thread_id) {
    table().remove_user(thread_id);
    return sample_thread(thread_id);
}

// Ends the use without opening the thread, for runs that need no closing sample.
void thread_sample_release(DWORD thread_id) noexcept {
    table().remove_user(thread_id);
}

namespace detail {

int32_t thread_sample_users(DWORD thread_id) {
    return table().users(thread_id);
}

} // namespace detail

} // namespace zel::tasklib
