// security_center_walk.h: asking the Windows Security Center's WMI namespaces, within a bound.
//
// WMI can be slow or hang: soon after start-up, or while its repository is rebuilt, a connection
// or an enumeration may take many seconds or not come back for many minutes. A connection asks
// for WMI's own bound (WBEM_FLAG_CONNECT_USE_MAX_WAIT), and an enumeration is semisynchronous:
// each fetch waits at most security_center_next_wait, and a fetch that runs out of that wait is
// asked again while the walk's bound lasts, so a slow provider still gives its products. A
// provider may ignore both, so the walk runs on a thread of its own that whoever asks leaves at
// the bound (tasklib::run_step_within); the walk owns everything it uses, enters COM on that
// thread and asks nothing more once the bound has passed.
//
// The namespaces are asked newest first: from Vista on "root\SecurityCenter2" holds the answer
// and "root\SecurityCenter" remains only for programs written for older systems, which have the
// latter alone. The answer is known once the first namespace that connects has been walked whole;
// what a later one holds is added when it too is walked whole within the bound.
//
//   const auto findings = zel::support::walk_security_center<std::wstring>(connect,
//       [](IWbemServices* services, const zel::support::walk_clock& clock, std::vector<std::wstring>& names) {
//           return zel::support::for_each_wmi_instance(services, L"AntiVirusProduct", [&](IWbemClassObject* product) {
//               names.push_back(zel::support::wmi_string_property(product, L"displayName").value_or(L""));
//           }, clock);
//       });
//   if (findings.known) { ... findings.found ... }
#pragma once
#include "framework/tasks/threads/abandonable_step.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <wbemidl.h>
#include <wrl/client.h>

namespace zel::support {

inline constexpr std::chrono::milliseconds security_center_bound{30000};
inline constexpr std::chrono::milliseconds security_center_next_wait{10000};

inline constexpr const wchar_t* security_center_namespaces[] = {L"\\\\.\\root\\SecurityCenter2",
                                                                L"\\\\.\\root\\SecurityCenter"};

// A connection to the WMI namespace; null when it cannot be made.
using wmi_connector = std::function<Microsoft::WRL::ComPtr<IWbemServices>(const wchar_t* wmi_namespace)>;

// Through the WMI locator, on a thread that has entered COM.
Microsoft::WRL::ComPtr<IWbemServices> connect_security_center(const wchar_t* wmi_namespace);

// The time a walk has: until its deadline, or until whoever waits for it has left.
class walk_clock {
public:
    explicit walk_clock(std::chrono::steady_clock::time_point deadline,
                        const std::atomic<bool>* abandoned = nullptr) noexcept
        : deadline_(deadline), abandoned_(abandoned) {}

    bool over() const noexcept;
    // What is left until the deadline (none once it is over).
    std::chrono::milliseconds left() const noexcept;

private:
    std::chrono::steady_clock::time_point deadline_;
    const std::atomic<bool>* abandoned_;
};

// Visits the class's instances one at a time; a fetch that runs out of next_wait is asked again
// while the clock lasts. False when the clock ran out first: what was visited is then not the
// whole list. A class that cannot be enumerated, or a fetch that fails, simply has nothing
// (more): true.
bool for_each_wmi_instance(IWbemServices* services, const wchar_t* class_name,
                           const std::function<void(IWbemClassObject*)>& visit, const walk_clock& clock,
                           std::chrono::milliseconds next_wait = security_center_next_wait);

// A string property, cut to limit characters; none for any other type or a failed read.
std::optional<std::wstring> wmi_string_property(IWbemClassObject* object, const wchar_t* name,
                                                std::size_t limit = std::wstring::npos);

// On the walk's thread: enters the multithreaded COM apartment and hands each namespace that
// connects, in order, to walk_one, which answers whether it walked it whole; stops at the first it
// did not, and connects to none once the clock is over. True when every namespace that connects
// was walked whole (a thread that cannot enter COM asks nothing: true).
bool walk_namespaces(const wmi_connector& connect, const walk_clock& clock,
                     const std::function<bool(IWbemServices*)>& walk_one);

// Says in support.log that a later namespace did not answer within the bound.
void log_namespaces_left_out(std::chrono::milliseconds bound);

// What a walk found in the namespaces it walked whole, in the order asked.
template <class Found>
struct security_center_findings {
    // The first namespace that connects was walked whole within the bound, or none connects.
    bool known = false;
    // Every namespace that connects was walked whole within the bound.
    bool whole = false;
    std::vector<Found> found;
};

// Walks one namespace: appends what it holds to found, and answers false when the clock ran out
// first (what it appended is then dropped).
template <class Found>
using namespace_walk = std::function<bool(IWbemServices* services, const walk_clock& clock, std::vector<Found>& found)>;

// The walk of the Security Center's namespaces with walk_one, on a thread of its own, waiting at
// most bound. Throws zel::exceptions::error when no thread can be started.
template <class Found>
security_center_findings<Found> walk_security_center(const wmi_connector& connect, namespace_walk<Found> walk_one,
                                                     std::chrono::milliseconds bound = security_center_bound) {
    // Shared by the walk's thread and the waiter, who may leave first.
    struct progress {
        std::mutex lock;
        security_center_findings<Found> so_far;
    };
    const auto shared = std::make_shared<progress>();
    const auto deadline = std::chrono::steady_clock::now() + bound;
    tasklib::run_step_within(
        [shared, connect, walk_one = std::move(walk_one), deadline](const std::atomic<bool>& abandoned) {
            const walk_clock clock(deadline, &abandoned);
            const bool whole = walk_namespaces(connect, clock, [&](IWbemServices* services) {
                std::vector<Found> found;
                if (!walk_one(services, clock, found)) {
                    return false;
                }
                const std::lock_guard guard(shared->lock);
                shared->so_far.known = true;
                shared->so_far.found.insert(shared->so_far.found.end(), std::make_move_iterator(found.begin()),
                                            std::make_move_iterator(found.end()));
                return true;
            });
            const std::lock_guard guard(shared->lock);
            shared->so_far.known = shared->so_far.known || whole;
            shared->so_far.whole = whole;
        },
        bound);
    const std::lock_guard guard(shared->lock);
    if (shared->so_far.known && !shared->so_far.whole) {
        log_namespaces_left_out(bound);
    }
    return shared->so_far;
}

} // namespace zel::support
