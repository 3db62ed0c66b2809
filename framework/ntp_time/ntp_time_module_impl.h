// ntp_time_module_impl.h: the object behind the network-time module (see ntp_time_module.h).
//
// The synchronisation runs as one task at a time on the default task processor, attached to
// the process's module task container so that the exit cancels it. The destructor first ends
// the connectivity callback (so that no synchronisation can start any more), then waits for
// the running one; it must not run inside the synchronisation task.
#pragma once
#include "framework/ntp_time/network_connectivity.h"
#include "framework/ntp_time/ntp_time_module.h"
#include "framework/tasks/sync/shared_mutex.h"
#include "framework/tasks/task/task_with_proc.h"

#include <exception>
#include <mutex>

namespace zel::ntp_time::detail {

class NtpTimeModule : public mi::Module<INtpTimeModule> {
public:
    NtpTimeModule();
    ~NtpTimeModule() override;

    int64_t get_time(bool synchronize_if_needed) override;
    int64_t get_time_seconds(bool synchronize_if_needed) override;
    void synchronize(bool asynchronous) override;

    // The body of the synchronisation task.
    void synchronize_now();

private:
    // The failure the task keeps for the caller that waits for it (null: none).
    using sync_task = tasklib::task_with_proc<std::exception_ptr, std::function<std::exception_ptr()>>;

    bool synchronized();
    void store_sync(int64_t time, int64_t steady);
    std::shared_ptr<sync_task> start_task(bool asynchronous);
    void on_connectivity(uint32_t connectivity);

    std::mutex sync_guard_;
    sync::shared_mutex sync_lock_;
    int64_t steady_at_sync_ = 0;
    int64_t time_at_sync_ = 0;  // 0: never synchronised
    NetworkConnectivity connectivity_;
    std::mutex task_lock_;
    std::shared_ptr<sync_task> task_;
};

} // namespace zel::ntp_time::detail
