// resolver.cpp: see resolver.h.
#include "framework/net_diag/resolve/resolver.h"

#include "framework/core/exceptions/format.h"
#include "framework/core/handles/handle.h"
#include "framework/core/text/utf8.h"
#include "framework/net_diag/net_diag_log.h"
#include "framework/net/resolve/dns_query.h"
#include "framework/net_diag/resolve/socket_address.h"

#include <array>
#include <memory>
#include <utility>

namespace zel::net_diag {

namespace {

// Frees the system's answer on every way out.
struct addrinfo_list {
    addrinfo_api::free_addr_info_fn free_list = nullptr;
    PADDRINFOEXW head = nullptr;
    ~addrinfo_list() {
        if (head != nullptr) {
            free_list(head);
        }
    }
};

// One query's memory: the system writes into it (the answer, the error, the cancel handle) until
// the completion routine has run, which may come after the resolver stopped waiting. The query
// then keeps a reference to itself that the routine gives up.
struct pending_query {
    WSAOVERLAPPED overlapped{}; // first, so the routine finds the record from its argument
    DWORD error = 0;
    win::unique_handle completed{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    std::wstring host;
    ADDRINFOEXW hints{};
    timeval timeout{};
    HANDLE cancel_handle = INVALID_HANDLE_VALUE;
    addrinfo_list answer;
    std::shared_ptr<pending_query> self;
};

void CALLBACK query_completed(DWORD error, DWORD, LPWSAOVERLAPPED overlapped) {
    // Runs on a system thread: nothing may escape it.
    try {
        auto* query = reinterpret_cast<pending_query*>(overlapped);
        const std::shared_ptr<pending_query> kept = std::move(query->self);
        query->error = error;
        SetEvent(query->completed.get());
    } catch (...) {
    }
}

} // namespace

resolver::resolver(addrinfo_api api) : logging_base(net_diag_tag), api_(api) {}

resolve_result resolver::resolve(const std::wstring& host, int64_t timeout_ms, int family, test_stopper& stopper) {
    const std::string host_text = utf16_to_utf8(host);
    log(log::level::debug) << "Resolving host: " << host_text;
    const win::unique_handle stop_event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    const auto stop_registration = stopper.register_callback([&stop_event] { SetEvent(stop_event.get()); });

    const auto query = std::make_shared<pending_query>();
    query->host = host;
    query->hints.ai_family = family;
    query->answer.free_list = api_.free_addr_info;
    bool asynchronous = false;
    if (api_.asynchronous) {
        log(log::level::debug) << "Calling async version version of host resolve";
        query->timeout = {static_cast<long>(timeout_ms / 1000), static_cast<long>((timeout_ms % 1000) * 1000)};
        query->self = query;
        const int started = api_.get_addr_info(
            query->host.c_str(), nullptr, NS_ALL, nullptr, &query->hints, &query->answer.head, &query->timeout,
            &query->overlapped, reinterpret_cast<LPLOOKUPSERVICE_COMPLETION_ROUTINE>(&query_completed),
            &query->cancel_handle);
        asynchronous = started == WSA_IO_PENDING;
        if (!asynchronous) {
            query->self.reset(); // no completion comes
            log(log::level::warning) << zel::format(
                "Async resolution of host failed (0x%08x) Calling sync version", static_cast<unsigned>(started));
            if (query->answer.head != nullptr) {
                api_.free_addr_info(std::exchange(query->answer.head, nullptr));
            }
        }
    } else {
        log(log::level::debug)
            << "Async resolution of host is supported only on Windows8 and above. Calling sync version";
    }
    if (!asynchronous) {
        query->error = static_cast<DWORD>(api_.get_addr_info(host.c_str(), nullptr, NS_ALL, nullptr, &query->hints,
                                                             &query->answer.head, nullptr, nullptr, nullptr, nullptr));
        SetEvent(query->completed.get());
    }

    const std::array<HANDLE, 2> events{query->completed.get(), stop_event.get()};
    const DWORD waited = WaitForMultipleObjects(2, events.data(), FALSE, static_cast<DWORD>(timeout_ms));
    if (waited == WAIT_OBJECT_0) {
        resolve_result result{static_cast<int32_t>(query->error), {}};
        // The header declares ai_next with a struct tag of its own; the layout is the same.
        for (const ADDRINFOEXW* info = query->answer.head; info != nullptr;
             info = reinterpret_cast<const ADDRINFOEXW*>(info->ai_next)) {
            result.addresses.push_back(to_ip_address(info->ai_addr));
            log(log::level::debug) << zel::format("host '%s' resolved to ip '%s'.", host_text.c_str(),
                                                  result.addresses.back().to_string().c_str());
        }
        return result;
    }
    const DWORD wait_error = waited == WAIT_FAILED ? GetLastError() : 0;
    // Neither Wine's query nor every system's honours the time-out, so it is cancelled; its
    // completion is awaited a bounded time (a resolver that hangs may never send it, and the
    // query's memory then stays its own).
    if (api_.cancel != nullptr) {
        api_.cancel(&query->cancel_handle);
    }
    if (WaitForSingleObject(query->completed.get(), static_cast<DWORD>(net::cancelled_query_wait.count())) ==
        WAIT_TIMEOUT) {
        log(log::level::warning) << "The cancelled resolution of host did not complete";
    }
    if (waited == WAIT_OBJECT_0 + 1) {
        return {ERROR_CANCELLED, {}};
    }
    return {waited == WAIT_TIMEOUT ? static_cast<int32_t>(ERROR_TIMEOUT) : static_cast<int32_t>(wait_error), {}};
}

} // namespace zel::net_diag
