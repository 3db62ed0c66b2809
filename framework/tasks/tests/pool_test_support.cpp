// pool_test_support.cpp: quick pools, seams and counters for processor tests (see pool_test_support.h).
#include "pool_test_support.h"

#include "framework/tasks/accounting/cpu_idle_share.h"
#include "framework/tasks/threads/thread.h"
#include "framework/tasks/threads/thread_registry.h"

namespace zel::test_support {

namespace {

// Kept at namespace scope because the clock seam takes a plain function pointer that can carry no
// object. All fake_clock objects share this value, so only one should live at a time; it is atomic
// because worker threads may read it while the test moves it.
std::atomic<int64_t> fake_now{0};

int64_t read_fake_now() {
    return fake_now.load();
}

// Running totals, as GetSystemTimes gives them, not the amounts of one interval.
std::atomic<uint64_t> fake_user{0};
std::atomic<uint64_t> fake_idle{0};

bool read_fake_times(uint64_t& user, uint64_t& kernel, uint64_t& idle) {
    user = fake_user.load();
    idle = fake_idle.load();
    // Kernel time has to contain the idle time, since the idle share is idle over kernel plus
    // user: 100 busy and 900 idle give 900 / (900 + 100) = 0.9.
    kernel = idle;
    return true;
}

std::mutex recorded_lock;
std::vector<priority_recorder::call> recorded;

BOOL WINAPI record_priority(HANDLE thread, int priority) {
    const BOOL result = SetThreadPriority(thread, priority);
    // Read straight after the failed call, before the lock or the vector can overwrite the
    // thread's last error.
    const DWORD error = result ? 0 : GetLastError();
    const std::lock_guard guard(recorded_lock);
    // Files the call under the calling thread's id, not under the thread behind the handle; the
    // two agree when a worker sets its own priority.
    recorded.push_back({GetCurrentThreadId(), priority, result, error});
    return result;
}

} // namespace

tasklib::thread_policy_values quick_policy_values() {
    tasklib::thread_policy_values values;
    values.max_threads = 2;
    values.keep_idle_threads = 0;
    values.idle_time = tasklib::duration::from_milliseconds(30);
    values.queue_wait_limit = tasklib::duration::from_milliseconds(200);
    values.stall_limit = tasklib::duration::from_milliseconds(100);
    return values;
}

std::shared_ptr<tasklib::task_processor> make_quick_processor(const std::string& name,
                                                              const tasklib::thread_policy_values& values) {
    return tasklib::make_task_processor(std::make_shared<tasklib::valued_thread_policy>(values), name);
}

// Starts at zero with the largest maximum, so idle waits that no test collects pile up without
// making a release fail.
observed_policy::observed_policy(const tasklib::thread_policy_values& values)
    : valued_thread_policy(values), idle_waits_(CreateSemaphoreW(nullptr, 0, 0x7FFFFFFF, nullptr)) {}

// Signals when a worker asks how long to wait, so a test that wakes may run slightly before that
// worker really sleeps.
tasklib::duration observed_policy::get_idle_wait(tasklib::duration idle_so_far) const {
    ReleaseSemaphore(idle_waits_.get(), 1, nullptr);
    return valued_thread_policy::get_idle_wait(idle_so_far);
}

// Takes one count per successful call, which may stem from an idle wait that began before the
// call; false means the bound ran out.
bool observed_policy::wait_for_idle(DWORD native_ms) const {
    return WaitForSingleObject(idle_waits_.get(), hang_bound_ms(native_ms)) == WAIT_OBJECT_0;
}

std::wstring read_thread_description() {
    using get_description_fn = HRESULT(WINAPI*)(HANDLE, PWSTR*);
    // Looked up at run time so that the tests still load where kernel32 does not export the
    // function.
    const auto get = reinterpret_cast<get_description_fn>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription"));
    if (get == nullptr) {
        return L"<missing>";
    }
    PWSTR text = nullptr;
    const HRESULT hr = get(GetCurrentThread(), &text);
    if (FAILED(hr) || text == nullptr) {
        return L"<failed>";
    }
    // Copied first, because the system allocated the text and it has to be released with
    // LocalFree.
    std::wstring result = text;
    LocalFree(text);
    return result;
}

bool wait_for_thread_exits(const std::vector<DWORD>& thread_ids, DWORD native_ms) {
    for (const DWORD id : thread_ids) {
        const win::unique_handle thread(OpenThread(SYNCHRONIZE, FALSE, id));
        // A thread that can no longer be opened counts as exited. The waits run one after another,
        // so the bound applies to each thread and not to the whole list.
        if (thread && WaitForSingleObject(thread.get(), hang_bound_ms(native_ms)) != WAIT_OBJECT_0) {
            return false;
        }
    }
    return true;
}

int count_own_handles() {
    // Wine hands out the lowest free handle value first, so the table is dense: probe values
    // upwards until a long run of unused ones. The system-wide handle listing is not used: it
    // makes Wine's server walk every process's table, and with a few test processes running at
    // once that request has brought the server down, leaving every process of the prefix hung.
    constexpr uintptr_t handle_step = 4;
    constexpr int unused_run_to_stop = 256;
    int count = 0;
    int unused_run = 0;
    // With 4, 8 and 16 open, the miss at 12 is forgotten at 16, and the loop ends after the 256
    // misses from 20 to 1040 with a count of 3.
    for (uintptr_t value = handle_step; unused_run < unused_run_to_stop; value += handle_step) {
        DWORD flags = 0;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) {
            ++count;
            unused_run = 0;
        } else {
            ++unused_run;
        }
    }
    return count;
}

fake_clock::fake_clock(tasklib::unbiased_clock::time_point start) {
    // Set before the seam is installed, so no reader sees a value left by an earlier fake_clock.
    fake_now = start;
    tasklib::detail::set_clock_source_for_test(&read_fake_now);
}

fake_clock::~fake_clock() {
    tasklib::detail::set_clock_source_for_test(nullptr);
}

void fake_clock::set(tasklib::unbiased_clock::time_point now) noexcept {
    fake_now = now;
}

void fake_clock::advance(tasklib::duration span) noexcept {
    fake_now = tasklib::time_point_add(fake_now.load(), span);
}

tasklib::unbiased_clock::time_point fake_clock::now() const noexcept {
    return fake_now.load();
}

fake_system_times::fake_system_times() {
    // Zeroed before the seam is installed. The sampler's own state is not touched here, so a test
    // calls restart_cpu_idle_share itself.
    fake_user = 0;
    fake_idle = 0;
    tasklib::detail::set_system_times_source_for_test(&read_fake_times);
}

fake_system_times::~fake_system_times() {
    tasklib::detail::set_system_times_source_for_test(nullptr);
    // Runs after the seam is removed, so that later samples are not compared with fake totals. It
    // reads the unbiased clock, so a fake_clock used alongside should be declared later and thus
    // be gone by now.
    tasklib::detail::restart_cpu_idle_share(tasklib::unbiased_clock::now());
}

void fake_system_times::add(uint64_t busy, uint64_t idle) noexcept {
    fake_user += busy;
    fake_idle += idle;
}

priority_recorder::priority_recorder() {
    {
        const std::lock_guard guard(recorded_lock);
        // The list outlives each recorder, so calls left by an earlier one are dropped before
        // recording starts.
        recorded.clear();
    }
    tasklib::detail::set_worker_priority_function_for_test(&record_priority);
}

priority_recorder::~priority_recorder() {
    tasklib::detail::set_worker_priority_function_for_test(nullptr);
}

// Returns a copy in the order of recording, taken under the lock because workers may still be
// adding calls.
std::vector<priority_recorder::call> priority_recorder::calls_of(DWORD thread) const {
    const std::lock_guard guard(recorded_lock);
    std::vector<call> calls;
    for (const call& c : recorded) {
        if (c.thread == thread) {
            calls.push_back(c);
        }
    }
    return calls;
}

} // namespace zel::test_support
