// packet_responder.h: zel::net_diag::packet_responder, the test of whether given TCP and UDP
// traffic passes unchanged between this computer and the packet-responder service.
//
// The tests are not built in: a worker thread, started by the constructor, downloads the
// configurations of the context "network-diagnostics" at once and later every context that
// run_test asks for and does not have. A context is stored at its first successful download
// and never replaced. run_test runs one test on the calling thread and reports its outcome as a
// code and message (see exchange_run.h; 1168 when the test is not in the configurations, 1223
// when stopped). The destructor cancels a download in progress and returns promptly however slow
// the service is: the worker runs each download on a thread it leaves when the responder goes
// (the download's name resolution cannot be cancelled), and that thread ends by itself, its
// result dropped. Windows Sockets must be started by the owner.
//
//   zel::net_diag::packet_responder responder(L"127.0.0.1");
//   zel::net_diag::test_stopper stopper;
//   zel::net_diag::packet_responder_result result;
//   responder.run_test(result, L"network-diagnostics", L"tcp-echo", stopper);
#pragma once
#include "framework/net_diag/resolve/resolver.h" // first: Windows Sockets before windows.h

#include "framework/core/log/logging_base.h"
#include "framework/net_diag/packet_responder/context_download.h"
#include "framework/net_diag/packet_responder/responder_host.h"
#include "framework/net_diag/packet_responder/responder_records.h"
#include "framework/net_diag/stopper/test_stopper.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <thread>

namespace zel::tasklib {
class cancellation_base;
}

namespace zel::net_diag {

class packet_responder_intf {
public:
    virtual ~packet_responder_intf() = default;
    virtual void run_test(packet_responder_result& result, const std::wstring& context, const std::wstring& config_id,
                          test_stopper& stopper) = 0;
};

class packet_responder : public packet_responder_intf, private log::logging_base {
public:
    class factory {
    public:
        virtual ~factory() = default;
        // A responder of the process's packet-responder host.
        virtual std::unique_ptr<packet_responder_intf> create() const {
            return std::make_unique<packet_responder>(packet_responder_host());
        }
    };

    // How a context is downloaded: download_context, or what a test hands in.
    using context_downloader = std::function<context_download(
        const std::wstring& host, const std::wstring& context,
        const std::shared_ptr<tasklib::cancellation_ifc>& cancellation)>;

    // Throws std::system_error when the worker thread cannot be started.
    explicit packet_responder(std::wstring host, context_downloader download = &download_context);
    ~packet_responder() override;
    packet_responder(const packet_responder&) = delete;
    packet_responder& operator=(const packet_responder&) = delete;

    void run_test(packet_responder_result& result, const std::wstring& context, const std::wstring& config_id,
                  test_stopper& stopper) override;

private:
    using context_queue = std::set<std::wstring>;
    using configurations = std::map<std::wstring, packet_responder_tests>;

    void worker_loop();
    // The download on a thread of its own that the worker waits for until the responder stops;
    // none when it stopped first (or no thread could be had, which is logged).
    std::optional<context_download> download_while_running(const std::wstring& context);
    void store(const std::wstring& context, packet_responder_tests tests);
    // Called with the configuration lock held (shared at least); null when not found.
    const packet_responder_test* find_test(const std::wstring& context, const std::wstring& config_id) const;
    // Queues the context and waits, with the queue lock, until its download attempt ended or
    // the test or the responder stopped; false when stopped.
    bool await_download(std::unique_lock<std::mutex>& queue_hold, const std::wstring& context,
                        test_stopper& stopper);

    const std::wstring host_;
    const context_downloader download_;
    std::atomic<bool> stopping_{false};
    resolver resolver_;
    std::condition_variable work_signal_;
    std::condition_variable done_signal_;
    std::mutex queue_mutex_; // guards the queue; the mutex of both signals
    context_queue queue_;
    // A running test holds it shared; storing a downloaded context takes it exclusively.
    std::shared_timed_mutex configurations_mutex_;
    configurations configurations_;
    // Ends a download in progress when the responder goes: the service may hold an answer for
    // as long as the HTTP time-out allows.
    const std::shared_ptr<tasklib::cancellation_base> download_cancellation_;
    std::thread worker_; // last: it starts when everything it uses exists
};

} // namespace zel::net_diag
