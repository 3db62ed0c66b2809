// ntp_time_module.cpp: the network-time module.
// Windows Sockets before anything that brings windows.h.
#include "framework/ntp_time/ntp_client.h"
#include "framework/ntp_time/ntp_time_module_impl.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/log/log_client.h"
#include "framework/core/modules/module_instance.h"
#include "framework/core/text/string_conversion.h"
#include "framework/event_routing/event_routing_module.h"
#include "framework/ntp_time/ntp_evaluation.h"
#include "framework/ntp_time/ntp_host_setting.h"
#include "framework/serialization/data_factory.h"
#include "framework/tasks/cancellation/canceled_exception.h"
#include "framework/tasks/cancellation/this_task.h"
#include "framework/tasks/module/tasks_module.h"
#include "framework/tasks/queues/module_task_container.h"

#include <ctime>
#include <shared_mutex>

namespace zel::ntp_time {

namespace detail {

namespace {

constexpr auto tag = log::make_tag("ntp_time");
constexpr int32_t no_connectivity_code = 5035;  // ERROR_NETWORK_NOT_AVAILABLE
constexpr int32_t no_host_code = 1901;
constexpr int64_t filetime_of_1970 = 116444736000000000;

int64_t system_clock_time() noexcept {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    return static_cast<int64_t>((static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime) -
           filetime_of_1970;
}

void throw_if_cancelled() {
    if (tasklib::this_task::is_cancelled()) {
        throw tasklib::canceled_exception();
    }
}

// The locale's date and time of the UTC seconds, as the synchronisation record shows them.
std::string utc_text(int64_t seconds) {
    const std::time_t time = static_cast<std::time_t>(seconds);
    char text[128] = "?";
    if (const std::tm* utc = std::gmtime(&time)) {
        std::strftime(text, sizeof(text), "%x %X", utc);
    }
    return text;
}

} // namespace

NtpTimeModule::NtpTimeModule() {
    connectivity_.set_callback([this](uint32_t connectivity) { on_connectivity(connectivity); });
}

NtpTimeModule::~NtpTimeModule() {
    // No callback may start a synchronisation once the wait for the running one has begun.
    connectivity_.set_callback(nullptr);
    const std::lock_guard guard(task_lock_);
    if (task_) {
        task_->wait_for_end(tasklib::duration::unlimited());
        task_->set_caller_check_done();
        task_.reset();
    }
}

bool NtpTimeModule::synchronized() {
    const std::shared_lock reading(sync_lock_);
    return time_at_sync_ != 0;
}

void NtpTimeModule::store_sync(int64_t time, int64_t steady) {
    const std::unique_lock writing(sync_lock_);
    time_at_sync_ = time;
    steady_at_sync_ = steady;
}

int64_t NtpTimeModule::get_time(bool synchronize_if_needed) {
    if (!synchronized()) {
        if (!synchronize_if_needed) {
            throw exceptions::error(time_not_trusted_code, "The network time is not synchronized yet");
        }
        const std::lock_guard guard(sync_guard_);
        if (!synchronized()) {
            synchronize(false);
        }
    }
    int64_t time = 0;
    int64_t steady = 0;
    {
        const std::shared_lock reading(sync_lock_);
        time = time_at_sync_;
        steady = steady_at_sync_;
    }
    return current_time(time, steady, steady_clock_ns());
}

int64_t NtpTimeModule::get_time_seconds(bool synchronize_if_needed) {
    return get_time(synchronize_if_needed) / 10000000;
}

void NtpTimeModule::synchronize(bool asynchronous) {
    std::shared_ptr<sync_task> started;
    std::shared_ptr<sync_task> running;
    {
        const std::lock_guard guard(task_lock_);
        if (!task_ || task_->is_ended()) {
            task_ = started = start_task(asynchronous);
        }
        running = task_;
    }
    if (asynchronous) {
        return;
    }
    running->wait_for_end(tasklib::duration::unlimited());
    if (started) {
        started->set_caller_check_done();
        if (const std::exception_ptr failure = started->has_value() ? started->value() : started->failure()) {
            std::rethrow_exception(failure);
        }
    }
}

std::shared_ptr<NtpTimeModule::sync_task> NtpTimeModule::start_task(bool asynchronous) {
    auto task = std::make_shared<sync_task>(
        "zel::ntp_time::detail::NtpTimeModule::synchronize",
        std::function<std::exception_ptr()>([this, asynchronous]() -> std::exception_ptr {
            throw_if_cancelled();
            try {
                synchronize_now();
            } catch (const exceptions::error&) {
                // Nobody waits for an asynchronous synchronisation: its failure only keeps the
                // previous time.
                if (!asynchronous) {
                    return std::current_exception();
                }
            }
            return nullptr;
        }));
    task->attach_and_submit(tasklib::module_task_container_instance()->low_level_container());
    tasklib::get_task_processor()->submit(task->as_task(), false);
    return task;
}

void NtpTimeModule::on_connectivity(uint32_t connectivity) {
    if (connectivity != connectivity_online || synchronized()) {
        return;
    }
    // Runs on an event delivery: a synchronisation that cannot start (the process is ending)
    // is only logged.
    try {
        synchronize(true);
    } catch (const std::exception& e) {
        log::write_exception_line(tag, e);
    }
}

void NtpTimeModule::synchronize_now() {
    if (std::max(connectivity_.ipv4_level(), connectivity_.ipv6_level()) != connectivity_online) {
        throw exceptions::error(no_connectivity_code, "No internet connectivity for the NTP synchronization");
    }
    const std::wstring setting = read_ntp_host_setting();
    if (ntp_disabled(setting)) {
        store_sync(system_clock_time(), steady_clock_ns());
        log::make_log_line(log::level::info, tag) << "NTP synchronization disabled";
        return;
    }
    const std::vector<std::wstring> hosts = ntp_hosts(setting);
    std::vector<NtpCandidate> candidates;
    for (size_t i = 0; i < hosts.size(); ++i) {
        throw_if_cancelled();
        try {
            NtpCandidate candidate;
            candidate.sample = NtpClient(to_narrow(hosts[i], CP_ACP)).query();
            candidate.steady_after = steady_clock_ns();
            candidates.push_back(candidate);
        } catch (const exceptions::error&) {
            // Another host may still answer; the last one's failure counts when none did.
            if (i + 1 == hosts.size() && candidates.empty()) {
                throw;
            }
        }
    }
    if (candidates.empty()) {
        throw exceptions::error(no_host_code, "The NTP host list names no host");
    }
    std::erase_if(candidates, [](NtpCandidate& candidate) { return !evaluate_sample(candidate); });
    if (candidates.empty()) {
        throw exceptions::error(time_not_trusted_code, "No NTP server answered with a usable time");
    }
    const NtpCandidate& chosen = choose_candidate(candidates);
    store_sync(chosen.time, chosen.steady_after);
    const int64_t seconds = chosen.time / 10000000;
    log::make_log_line(log::level::info, tag)
        << zel::format("synchronized to NTP time %s (%I64d)", utc_text(seconds).c_str(), seconds);
    event_routing::fire_event(ntp_time_updated_event, serialization::make_string_data(""));
}

std::shared_ptr<INtpTimeModule> AcquireNtpTimeModule() {
    return mi::acquire_module_instance<NtpTimeModule, ntp_time_module_priority>();
}

} // namespace detail

std::shared_ptr<INtpTimeModule> get_ntp_time_module() {
    return detail::ntp_time_module_interface::get();
}

} // namespace zel::ntp_time
