// ntp_time_module_impl.h: the object behind the network-time module (see ntp_time_module.h).
//
// The synchronisation runs as one task at a time on the default task processor, attached to
// the process's module task container so that the exit cancels it. Whoever asks while one runs
// waits for that one: the first get_time(true) callers all share its outcome. The destructor
// first ends the connectivity callback (so that no synchronisation can start any more), then
// cancels the running one and waits a bounded time for its end; it must not run inside the
// synchronisation task.
#pragma once
#include "framework/ntp_time/network_connectivity.h"
#include "framework/ntp_time/ntp_evaluation.h"
#include "framework/ntp_time/ntp_time_module.h"
#include "framework/tasks/sync/shared_mutex.h"
#include "framework/tasks/task/task_with_proc.h"

#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zel::ntp_time::detail {

// How long the destructor waits for a cancelled synchronisation. A cancelled one ends at once
// unless it is resolving a host name, which nothing can cut short.
inline constexpr int32_t cancelled_sync_wait_ms = 5000;

class NtpTimeModule : public mi::Module<INtpTimeModule> {
public:
    NtpTimeModule();
    ~NtpTimeModule() override;

    int64_t get_time(bool synchronize_if_needed) override;
    int64_t get_time_seconds(bool synchronize_if_needed) override;
    void synchronize(bool asynchronous) override;

private:
    // The failure the task keeps for the callers that wait for it (null: none).
    using sync_task = tasklib::task_with_proc<std::exception_ptr, std::function<std::exception_ptr()>>;

    // The module as its synchronisation tasks reach it. The destructor empties it once it stops
    // waiting, so that a task that outlives the wait never touches the module again.
    struct task_link {
        std::mutex lock;
        NtpTimeModule* module = nullptr;
    };

    // The body of the synchronisation task.
    static std::exception_ptr synchronize_now(task_link& link);

    // The hosts to ask, or nothing when synchronisation is switched off (then the computer's
    // clock is stored).
    std::optional<std::vector<std::wstring>> hosts_to_ask();
    // Stores and announces the chosen answer.
    void take(const NtpCandidate& chosen);

    bool synchronized();
    void store_sync(int64_t time, int64_t steady);
    // The running synchronisation, or a new one; true when this call started it.
    std::pair<std::shared_ptr<sync_task>, bool> start_or_join();
    void on_connectivity(uint32_t connectivity);

    sync::shared_mutex sync_lock_;
    int64_t steady_at_sync_ = 0;
    int64_t time_at_sync_ = 0;  // 0: never synchronised
    NetworkConnectivity connectivity_;
    std::mutex task_lock_;
    std::shared_ptr<sync_task> task_;
    std::shared_ptr<task_link> link_;
};

} // namespace zel::ntp_time::detail
