// bounded_listing.h: a listing asked of another process or service, waited for at most a bound,
// that keeps what it read before the bound.
//
// The service manager, the Plug and Play service and the local security authority answer
// through calls that Windows gives no time-out of their own: a service that hangs (a hung
// installer holding the service manager's lock, a domain controller out of reach) would hold
// the package for good, and a slow one (a loaded machine with thousands of processes) may not
// end in time. The listing therefore runs on a thread of its own and hands over each entry as
// soon as it is read; the caller waits at most the bound. When the bound passes first:
// - with entries read, the listing keeps them and is partial: support.log says "<source> did not
//   answer within N s: <holder> holds only the M <things> read before", and so does the
//   result's note;
// - with none read, the list is not known: support.log says "<source> did not answer within N s:
//   <what> is not known", and zel::exceptions::error 1460 (ERROR_TIMEOUT) leaves the call.
// The listing's thread, left behind, is told so by its sink, which drops every later entry and
// answers false: the listing should end there, and must own what it uses. What the listing
// throws when it ends within the bound is rethrown.
//
//   const auto services = zel::support_fwk::list_keeping_within<std::vector<zel::sys::service_info>>(
//       zel::support_fwk::services_listing, "the list of services", zel::support_fwk::system_listing_bound,
//       [](const auto& found) { zel::sys::enumerate_services(SERVICE_WIN32, found); });
//   if (services.is_partial()) ... services.note says what is missing ...
#pragma once
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace zel::support_fwk {

inline constexpr std::chrono::milliseconds system_listing_bound{30000};

// The STATUS of a report tree folder whose list is partial: ERROR_MORE_DATA, there is more than
// it holds. A list not known leaves its folder empty with STATUS 1460 (ERROR_TIMEOUT).
inline constexpr int32_t partial_listing_status = 234;

// Who is asked, what it lists and what one entry is called, as support.log names them.
struct listing_kind {
    const char* source;
    const char* what;
    const char* things;
};
inline constexpr listing_kind processes_listing{"The process listing (owners asked of the local security authority)",
                                                "the list of running processes", "processes"};
inline constexpr listing_kind services_listing{"The service manager", "the list of services", "services"};
inline constexpr listing_kind drivers_listing{"The service manager", "the list of drivers", "drivers"};
inline constexpr listing_kind devices_listing{"The Plug and Play service", "the list of devices", "devices"};

// When a listing is given up: length after it started, or, where passed is given (tests), once
// passed says so. length is the bound support.log names.
struct listing_bound {
    // Implicit, so that a plain time serves wherever a bound is asked for.
    listing_bound(std::chrono::milliseconds length) : length(length) {}
    listing_bound(std::chrono::milliseconds length, std::function<bool()> passed)
        : length(length), passed(std::move(passed)) {}

    std::chrono::milliseconds length;
    std::function<bool()> passed;
};

// What a listing read; note is empty when the listing ended within its bound.
template <class Listing>
struct kept_listing {
    Listing entries;
    std::string note;

    bool is_partial() const { return !note.empty(); }
};

// Takes one entry of the listing; false once the listing was given up (the entry is dropped).
template <class Entry>
using entry_sink = std::function<bool(Entry&& entry)>;

template <class Listing>
using sink_listing = std::function<void(const entry_sink<typename Listing::value_type>& found)>;

namespace detail {

// True when step returned before the bound passed (what it threw is rethrown); false when the
// bound passed first: step's flag is then set and its thread left to end by itself.
bool run_listing_within(std::function<void(const std::atomic<bool>& abandoned)> step, const listing_bound& bound);

// Writes the support.log line of a list not known and throws the time-out error.
[[noreturn]] void listing_ran_out(const listing_kind& kind, std::chrono::milliseconds bound);

// Writes the support.log line of a partial list and returns it.
std::string listing_kept_part(const listing_kind& kind, const char* holder, std::chrono::milliseconds bound,
                              std::size_t entries);

} // namespace detail

// The listing's entries as it hands them over, waited for at most bound (see above). holder
// names where the entries go, as the partial note says it ("ProcessList.txt").
template <class Listing>
kept_listing<Listing> list_keeping_within(const listing_kind& kind, const char* holder, const listing_bound& bound,
                                          sink_listing<Listing> list) {
    // Shared with the listing's thread, which may go on after the wait ended.
    struct read_so_far {
        std::mutex lock;
        Listing entries;
    };
    const auto read = std::make_shared<read_so_far>();
    const bool ended = detail::run_listing_within(
        [read, list = std::move(list)](const std::atomic<bool>& abandoned) {
            list([&read, &abandoned](typename Listing::value_type&& entry) {
                const std::lock_guard guard(read->lock);
                if (abandoned) {
                    return false;
                }
                read->entries.push_back(std::move(entry));
                return true;
            });
        },
        bound);
    // Taken under the lock after the flag was set: an entry read after the wait ended is dropped.
    const std::lock_guard guard(read->lock);
    kept_listing<Listing> kept{std::move(read->entries), {}};
    if (!ended) {
        if (kept.entries.empty()) {
            detail::listing_ran_out(kind, bound.length);
        }
        kept.note = detail::listing_kept_part(kind, holder, bound.length, kept.entries.size());
    }
    return kept;
}

} // namespace zel::support_fwk
