// bounded_listing.h: a listing asked of another process or service, waited for at most a bound.
//
// The service manager, the Plug and Play service and the local security authority answer
// through calls that Windows gives no time-out of their own: a service that hangs (a hung
// installer holding the service manager's lock, a domain controller out of reach) would hold
// the package for good. The listing therefore runs on a thread of its own
// (tasklib::answer_within). When the bound passes first, support.log says "<source> did not
// answer within N s: <what> is not known", and zel::exceptions::error 1460 (ERROR_TIMEOUT)
// leaves the call; the listing's thread, left behind, ends by itself and its answer is
// dropped. What the listing throws is rethrown. The listing must own what it uses.
//
//   const auto services = zel::support_fwk::list_within<std::vector<zel::sys::service_info>>(
//       zel::support_fwk::services_listing, zel::support_fwk::system_listing_bound,
//       [] { return zel::sys::enumerate_services(SERVICE_WIN32); });
#pragma once
#include "framework/tasks/threads/abandonable_step.h"

#include <chrono>
#include <functional>
#include <optional>

namespace zel::support_fwk {

inline constexpr std::chrono::milliseconds system_listing_bound{30000};

// Who is asked and what it lists, as support.log names them.
struct listing_kind {
    const char* source;
    const char* what;
};
inline constexpr listing_kind processes_listing{"The process listing (owners asked of the local security authority)",
                                                "the list of running processes"};
inline constexpr listing_kind services_listing{"The service manager", "the list of services"};
inline constexpr listing_kind devices_listing{"The Plug and Play service", "the list of devices"};

// Writes the support.log line and throws the time-out error.
[[noreturn]] void listing_ran_out(const listing_kind& kind, std::chrono::milliseconds bound);

template <class Listing>
Listing list_within(const listing_kind& kind, std::chrono::milliseconds bound, std::function<Listing()> list) {
    std::optional<Listing> listed = tasklib::answer_within<Listing>(bound, std::move(list));
    if (!listed) {
        listing_ran_out(kind, bound);
    }
    return std::move(*listed);
}

} // namespace zel::support_fwk
