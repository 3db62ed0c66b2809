// curl_global_init.cpp: see curl_global_init.h.
#include "framework/net/curl/curl_global_init.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/lifetime/critical_section.h"
#include "framework/core/lifetime/lifetime_object.h"
#include "framework/core/storage/process_storage.h"

#include <atomic>
#include <memory>

namespace zel::net {

namespace {

// Two nested layers guard libcurl's start and clean-up. A token takes the process mutex, looks at
// the initialised flag and, when it is unset, enters the counted layer, whose critical section
// guards init_count; the clean-up at exit takes the two in the same order. Tokens after the first
// successful one add nothing to the count, and destroying a token undoes nothing. Transfers run
// outside both locks.
constexpr DWORD mutex_wait_ms = 60000;
constexpr char mutex_entry_name[] = "zel::net::CurlSafeGlobalInit";

// The lock of the counted initialisation; replaced after the last clean-up.
class counted_lock {
public:
    counted_lock() { InitializeCriticalSection(&section_); }
    ~counted_lock() { DeleteCriticalSection(&section_); }
    counted_lock(const counted_lock&) = delete;
    counted_lock& operator=(const counted_lock&) = delete;
    CRITICAL_SECTION* get() { return &section_; }

private:
    CRITICAL_SECTION section_;
};

// The holder outlives every static destructor: the last clean-up runs in an at-exit action
// whose order against them is not fixed, so the holder is never destroyed.
std::shared_ptr<counted_lock>& lock_holder() {
    static auto* const holder = new std::shared_ptr<counted_lock>();
    return *holder;
}

// Read and written with a counted_guard held, so a plain int will do; libcurl_starts is read
// without that lock and is therefore atomic.
int init_count = 0;
std::atomic<int> libcurl_starts{0};

std::shared_ptr<counted_lock> current_lock() {
    if (auto existing = std::atomic_load(&lock_holder())) {
        return existing;
    }
    auto fresh = std::make_shared<counted_lock>();
    std::shared_ptr<counted_lock> expected;
    // If two threads both found the slot empty, one wins here; the loser's expected then holds the
    // winner's lock, and its own fresh one is destroyed.
    if (std::atomic_compare_exchange_strong(&lock_holder(), &expected, fresh)) {
        return fresh;
    }
    return expected;
}

// Holds the current lock; re-tried when a concurrent last clean-up dropped the one entered.
class counted_guard {
public:
    counted_guard() {
        while (true) {
            lock_ = current_lock();
            EnterCriticalSection(lock_->get());
            // While this thread waited on lock A, a last clean-up may have emptied the slot and
            // another thread may have stored lock B. Holding A would not exclude a thread that
            // entered B, so A is left and the loop starts again. lock_ keeps A alive until then.
            if (std::atomic_load(&lock_holder()) == lock_) {
                return;
            }
            LeaveCriticalSection(lock_->get());
        }
    }
    ~counted_guard() { LeaveCriticalSection(lock_->get()); }
    counted_guard(const counted_guard&) = delete;
    counted_guard& operator=(const counted_guard&) = delete;

private:
    std::shared_ptr<counted_lock> lock_;
};

// Waits up to a minute for the process mutex; after that the work goes on without it.
class process_mutex_guard {
public:
    process_mutex_guard() : mutex_(CurlSafeGlobalInit::process_mutex()) {
        const DWORD waited = WaitForSingleObject(mutex_, mutex_wait_ms);
        // An abandoned mutex also belongs to this thread now and must be released; after a timeout
        // or failed wait owned_ stays false and the destructor leaves the mutex alone.
        owned_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
    }
    ~process_mutex_guard() {
        if (owned_) {
            ReleaseMutex(mutex_);
        }
    }
    process_mutex_guard(const process_mutex_guard&) = delete;
    process_mutex_guard& operator=(const process_mutex_guard&) = delete;

private:
    HANDLE mutex_;
    bool owned_ = false;
};

// The process's one counted initialisation, undone by its at-exit action.
struct curl_global_state {
    bool initialised = false;
    ~curl_global_state() {
        const process_mutex_guard guard;
        if (initialised) {
            safe_curl_init::global_deinit();
        }
    }
};

curl_global_state& global_state() {
    static constinit lifetime::lifetime_object<curl_global_state, curl_global_state_priority> holder;
    return holder.access();
}

} // namespace

CurlSafeGlobalInit::CurlSafeGlobalInit() {
    curl_global_state& state = global_state();
    const process_mutex_guard guard;
    if (!state.initialised) {
        if (safe_curl_init::global_init(CURL_GLOBAL_ALL, false) != CURLE_OK) {
            throw exceptions::error("curl_global_init failed.");
        }
        // Set after success, so a failed start leaves the flag false and the next token tries
        // again.
        state.initialised = true;
    }
}

HANDLE CurlSafeGlobalInit::process_mutex() {
    storage::process_storage& storage = storage::get_process_storage();
    // Held across lookup, creation and storing, so that two threads cannot each create a mutex of
    // their own.
    const sync::critical_section_lock guard(&storage.lock);
    if (const HANDLE stored = storage::get_value<HANDLE>(mutex_entry_name)) {
        return stored;
    }
    const HANDLE created = CreateMutexW(nullptr, FALSE, nullptr);
    if (created == nullptr) {
        throw exceptions::error(static_cast<int32_t>(GetLastError()), "Unable to create the curl mutex!");
    }
    storage::set_value<HANDLE>(mutex_entry_name, created);
    return created;
}

namespace safe_curl_init {

CURLcode global_init(long flags, bool ensure_only) {
    const counted_guard guard;
    // With a count of 1, a plain call makes it 2 and needs its own global_deinit; an ensure_only
    // call leaves it at 1.
    if (init_count > 0) {
        if (!ensure_only) {
            ++init_count;
        }
        return CURLE_OK;
    }
    const CURLcode result = curl_global_init(flags);
    if (result != CURLE_OK) {
        curl_global_cleanup();
        return result;
    }
    ++libcurl_starts;
    init_count = 1;
    return CURLE_OK;
}

void global_deinit() {
    const counted_guard guard;
    if (init_count > 0 && --init_count == 0) {
        curl_global_cleanup();
        // Threads waiting on this lock then find the slot changed and fetch a new one; the guard's
        // own reference keeps the critical section alive until it is left.
        std::atomic_store(&lock_holder(), std::shared_ptr<counted_lock>());
    }
}

CURL* easy_init() {
    if (global_init(CURL_GLOBAL_ALL, true) != CURLE_OK) {
        return nullptr;
    }
    return curl_easy_init();
}

CURLcode easy_perform(CURL* easy, long ip_resolve) {
    if (ip_resolve != CURL_IPRESOLVE_WHATEVER) {
        return curl_easy_perform(easy);
    }
    curl_easy_setopt(easy, CURLOPT_IPRESOLVE, CURL_IPRESOLVE_V4);
    const CURLcode first = curl_easy_perform(easy);
    // Only a failed name lookup earns the second attempt: a refused connection or a timeout over
    // IPv4 is returned as it is.
    if (first != CURLE_COULDNT_RESOLVE_PROXY && first != CURLE_COULDNT_RESOLVE_HOST) {
        return first;
    }
    curl_easy_setopt(easy, CURLOPT_IPRESOLVE, CURL_IPRESOLVE_V6);
    return curl_easy_perform(easy);
}

int initialisation_count() {
    const counted_guard guard;
    return init_count;
}

int libcurl_initialisations() {
    return libcurl_starts.load();
}

} // namespace safe_curl_init

} // namespace zel::net
