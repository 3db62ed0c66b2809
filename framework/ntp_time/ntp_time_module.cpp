// ntp_time_module.cpp: the network-time module.
// Windows Sockets before anything that brings windows.h.
#include "framework/ntp_time/ntp_client.h"
#include "framework/ntp_time/ntp_time_module_impl.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/log/log_client.h"
#include "framework/core/modules/module_instance.h"
#include "framework/core/text/string_conversion.h"
#include "framework/event_routing/event_routing_module.h"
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

// Asks every host in turn and returns the answer that agrees best with the others. A host that
// fails is skipped, unless it is the last and none answered: then its failure counts.
NtpCandidate ask_hosts(const std::vector<std::wstring>& hosts) {
    std::vector<NtpCandidate> candidates;
    for (size_t i = 0; i < hosts.size(); ++i) {
        throw_if_cancelled();
        try {
            NtpCandidate candidate;
            candidate.sample = NtpClient(to_narrow(hosts[i], CP_ACP)).query();
            candidate.steady_after = steady_clock_ns();
            candidates.push_back(candidate);
        } catch (const exceptions::error&) {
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
    return choose_candidate(candidates);
}

// The outcome of a finished synchronisation, for a caller that waited for it.
template <class Task>
void rethrow_failure(Task& task) {
    task.set_caller_check_done();
    if (const std::exception_ptr failure = task.has_value() ? task.value() : task.failure()) {
        std::rethrow_exception(failure);
    }
}

// Cancels the synchronisation and waits for its end, within a bound (see cancelled_sync_wait_ms).
template <class Task>
void stop(Task& task) noexcept {
    try {
        task.cancel();
    } catch (...) {
        log::write_error_line(tag, L"Cancelling the NTP synchronization failed");
    }
    if (!task.wait_for_end(tasklib::duration::from_milliseconds(cancelled_sync_wait_ms))) {
        log::write_error_line(tag, L"The cancelled NTP synchronization still runs; it is left behind");
    }
    task.set_caller_check_done();
}

} // namespace

NtpTimeModule::NtpTimeModule() : link_(std::make_shared<task_link>()) {
    link_->module = this;
    connectivity_.set_callback([this](uint32_t connectivity) { on_connectivity(connectivity); });
}

NtpTimeModule::~NtpTimeModule() {
    // No callback may start a synchronisation once the module begins to stop the running one.
    connectivity_.set_callback(nullptr);
    {
        const std::lock_guard guard(task_lock_);
        if (task_) {
            stop(*task_);
            task_.reset();
        }
    }
    const std::lock_guard cut(link_->lock);
    link_->module = nullptr;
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
        // Callers that come while a synchronisation runs wait for that one and share its outcome
        // instead of each running one of their own after it.
        const std::shared_ptr<sync_task> task = start_or_join().first;
        task->wait_for_end(tasklib::duration::unlimited());
        rethrow_failure(*task);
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
    const auto [task, started] = start_or_join();
    if (asynchronous) {
        return;
    }
    task->wait_for_end(tasklib::duration::unlimited());
    // A caller that found a synchronisation running only waits for it.
    if (started) {
        rethrow_failure(*task);
    }
}

std::pair<std::shared_ptr<NtpTimeModule::sync_task>, bool> NtpTimeModule::start_or_join() {
    const std::lock_guard guard(task_lock_);
    if (task_ && !task_->is_ended()) {
        return {task_, false};
    }
    task_ = std::make_shared<sync_task>(
        "zel::ntp_time::detail::NtpTimeModule::synchronize",
        std::function<std::exception_ptr()>([link = link_] { return synchronize_now(*link); }));
    task_->attach_and_submit(tasklib::module_task_container_instance()->low_level_container());
    tasklib::get_task_processor()->submit(task_->as_task(), false);
    return {task_, true};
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

std::exception_ptr NtpTimeModule::synchronize_now(task_link& link) {
    // The module is reached only under the link's lock, and not at all once the destructor has
    // given up waiting: the task then ends as cancelled.
    const auto with_module = [&link](const auto& action) {
        const std::lock_guard guard(link.lock);
        if (link.module == nullptr) {
            throw tasklib::canceled_exception();
        }
        return action(*link.module);
    };
    throw_if_cancelled();
    try {
        const auto hosts = with_module([](NtpTimeModule& module) { return module.hosts_to_ask(); });
        if (hosts) {
            const NtpCandidate chosen = ask_hosts(*hosts);
            with_module([&chosen](NtpTimeModule& module) { module.take(chosen); });
        }
    } catch (const exceptions::error&) {
        // Kept for the callers that wait; an asynchronous starter never looks at it, so its
        // failure only keeps the previous time.
        return std::current_exception();
    }
    return nullptr;
}

std::optional<std::vector<std::wstring>> NtpTimeModule::hosts_to_ask() {
    if (std::max(connectivity_.ipv4_level(), connectivity_.ipv6_level()) != connectivity_online) {
        throw exceptions::error(no_connectivity_code, "No internet connectivity for the NTP synchronization");
    }
    const std::wstring setting = read_ntp_host_setting();
    if (ntp_disabled(setting)) {
        store_sync(system_clock_time(), steady_clock_ns());
        log::make_log_line(log::level::info, tag) << "NTP synchronization disabled";
        return std::nullopt;
    }
    return ntp_hosts(setting);
}

void NtpTimeModule::take(const NtpCandidate& chosen) {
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
