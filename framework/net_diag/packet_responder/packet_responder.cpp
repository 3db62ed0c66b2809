// packet_responder.cpp: see packet_responder.h.
#include "framework/net_diag/packet_responder/packet_responder.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/text/utf8.h"
#include "framework/net_diag/net_diag_log.h"
#include "framework/net_diag/packet_responder/exchange_run.h"
#include "framework/net_diag/resolve/socket_address.h"
#include "framework/tasks/cancellation/cancellation.h"
#include "framework/tasks/threads/abandonable_step.h"

namespace zel::net_diag {

namespace {

constexpr const wchar_t* startup_context = L"network-diagnostics";
constexpr int64_t host_resolution_timeout_ms = 1000;

// Thrown only to leave the wait for a download: never seen outside download_while_running.
struct responder_stopping {};

} // namespace

packet_responder::packet_responder(std::wstring host, context_downloader download)
    : logging_base(net_diag_tag), host_(std::move(host)), download_(std::move(download)),
      download_cancellation_(std::make_shared<tasklib::cancellation_base>()),
      worker_([this] { worker_loop(); }) {
    {
        const std::lock_guard lock(queue_mutex_);
        queue_.insert(startup_context);
    }
    work_signal_.notify_one();
}

packet_responder::~packet_responder() {
    {
        const std::lock_guard lock(queue_mutex_);
        stopping_ = true;
    }
    work_signal_.notify_all();
    // Nothing registers on this cancellation object: the transfer only polls it, so cancel
    // runs no callback that could throw. The worker leaves a download that does not end at once.
    download_cancellation_->cancel();
    worker_.join();
}

void packet_responder::worker_loop() {
    std::unique_lock queue_hold(queue_mutex_);
    for (;;) {
        work_signal_.wait(queue_hold, [this] { return !queue_.empty() || stopping_; });
        if (stopping_) {
            break;
        }
        const std::wstring context = *queue_.begin();
        queue_hold.unlock();
        // Everything about a failure has been logged; the context is downloaded again only
        // when a test asks for it again.
        std::optional<context_download> download = download_while_running(context);
        if (download && download->result.code == 0) {
            store(context, std::move(download->tests));
        }
        queue_hold.lock();
        queue_.erase(context);
        done_signal_.notify_all();
    }
    done_signal_.notify_all();
}

std::optional<context_download> packet_responder::download_while_running(const std::wstring& context) {
    // The step owns what it uses: it may outlive the responder.
    const auto outcome = std::make_shared<context_download>();
    try {
        tasklib::run_abandonable_step(
            [outcome, download = download_, host = host_, context, cancellation = download_cancellation_](
                const std::atomic<bool>&) { *outcome = download(host, context, cancellation); },
            [this] {
                if (stopping_) {
                    throw responder_stopping{};
                }
            });
    } catch (const responder_stopping&) {
        return std::nullopt;
    } catch (const exceptions::error& e) {
        log(log::level::error) << "The download of packet-responder configurations could not be started: "
                               << e.what();
        return std::nullopt;
    }
    return std::move(*outcome);
}

void packet_responder::store(const std::wstring& context, packet_responder_tests tests) {
    const std::unique_lock hold(configurations_mutex_);
    // A stored context keeps the configurations of its first download.
    configurations_.try_emplace(context, std::move(tests));
}

const packet_responder_test* packet_responder::find_test(const std::wstring& context,
                                                         const std::wstring& config_id) const {
    const auto stored = configurations_.find(context);
    if (stored == configurations_.end()) {
        return nullptr;
    }
    const auto test = stored->second.find(config_id);
    if (test == stored->second.end()) {
        log(log::level::warning) << "packet-responder test_id '" << utf16_to_utf8(config_id)
                                 << "' haven't been found.";
        return nullptr;
    }
    return &test->second;
}

bool packet_responder::await_download(std::unique_lock<std::mutex>& queue_hold, const std::wstring& context,
                                      test_stopper& stopper) {
    queue_.insert(context);
    work_signal_.notify_one();
    done_signal_.wait(queue_hold,
                      [&] { return stopper.stopped() || stopping_ || !queue_.contains(context); });
    return !stopper.stopped() && !stopping_;
}

void packet_responder::run_test(packet_responder_result& result, const std::wstring& context,
                                const std::wstring& config_id, test_stopper& stopper) {
    // The endpoint sockets are IPv4, so only an IPv4 address may be their target.
    const resolve_result resolved = resolver_.resolve(host_, host_resolution_timeout_ms, AF_INET, stopper);
    if (resolved.code != 0 || resolved.addresses.empty()) {
        log(log::level::warning) << "Packet responder host wasn't resolved!";
        result = {resolved.code != 0 ? resolved.code : WSANO_DATA, L"Couldn't resolve host: " + host_};
        return;
    }
    const sockaddr_in target = to_sockaddr_in(resolved.addresses.front());

    std::shared_lock configurations_hold(configurations_mutex_);
    const packet_responder_test* test = find_test(context, config_id);
    if (test == nullptr) {
        log(log::level::debug) << "Requesting download of test, context = '" << utf16_to_utf8(context)
                               << "', config = '" << utf16_to_utf8(config_id) << "'";
        configurations_hold.unlock();
        // Wakes the wait below; taking the queue lock first means the wake-up cannot fall
        // between the waiter's check of the flag and its wait.
        std::shared_ptr<registrator_intf> wake_registration = stopper.register_callback([this] {
            { const std::lock_guard lock(queue_mutex_); }
            done_signal_.notify_all();
        });
        std::unique_lock queue_hold(queue_mutex_);
        if (!await_download(queue_hold, context, stopper)) {
            queue_hold.unlock();
            result = packet_responder_stopped();
            return;
        }
        configurations_hold.lock();
        test = find_test(context, config_id);
        // The registration is withdrawn after the queue lock is released: a stop running the
        // callback on another thread may be waiting for that lock.
        queue_hold.unlock();
        wake_registration.reset();
        if (test == nullptr) {
            result = {ERROR_NOT_FOUND, L"Test hasn't been found in config, most likely not downloaded. Context: " +
                                           context + L"ID: " + config_id};
            return;
        }
    }
    log(log::level::debug) << "Executing packet_responder test, context = '" << utf16_to_utf8(context)
                           << "', config = '" << utf16_to_utf8(config_id) << "'";
    result = run_exchanges(*test, target, stopper);
}

} // namespace zel::net_diag
