// dns_query.cpp: see dns_query.h.
#include "framework/net/resolve/dns_query.h"

#include "framework/core/handles/handle.h"

#include <cstring>
#include <memory>
#include <string>

namespace zel::net {

namespace {

// One asynchronous query's memory. The system writes into it until the completion routine has
// run, which may come after the caller stopped waiting: the query keeps a reference to itself
// that the routine gives up.
struct query_context {
    uint16_t type = 0;
    // A copy, so that a late completion can still free its records after the caller's table is
    // gone.
    dns_api api{};
    // request.QueryName points into this string, so it must stay unchanged while the query runs.
    std::wstring host;
    std::vector<dns_address> addresses;
    DNS_STATUS status = 0;
    // Manual reset and initially unsignalled: once set it stays set, so a completion that arrives
    // between the two waits is not lost.
    win::unique_handle completed{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    dns_query_request request{};
    dns_query_result result{};
    dns_query_cancel cancel{};
    std::shared_ptr<query_context> self;
};

// An answer can also hold records of other types, such as the CNAMEs that lead to the address, and
// these are skipped. The type must be A or AAAA, since everything but A is read as 16 bytes.
void collect(std::vector<dns_address>& addresses, uint16_t type, PDNS_RECORD records) {
    for (PDNS_RECORD record = records; record != nullptr; record = record->pNext) {
        if (record->wType != type) {
            continue;
        }
        if (type == DNS_TYPE_A) {
            dns_address address(4);
            std::memcpy(address.data(), &record->Data.A.IpAddress, 4);
            addresses.push_back(std::move(address));
        } else {
            dns_address address(16);
            std::memcpy(address.data(), &record->Data.AAAA.Ip6Address, 16);
            addresses.push_back(std::move(address));
        }
    }
}

// Runs on a DNS API thread (or at once); gives up the query's reference to itself last.
VOID WINAPI query_completed(PVOID raw_context, dns_query_result* result) {
    auto& context = *static_cast<query_context*>(raw_context);
    // Moving self out breaks the cycle, while the local reference keeps the context alive until
    // SetEvent has returned. If the caller has already left, the context is destroyed when this
    // function ends.
    const std::shared_ptr<query_context> kept = std::move(context.self);
    context.status = result->QueryStatus;
    if (result->QueryStatus == 0) {
        // No exception may escape into the system's callback code, so a failed allocation becomes
        // a status and the records are still freed below.
        try {
            collect(context.addresses, context.type, result->pQueryRecords);
        } catch (...) {
            context.status = ERROR_NOT_ENOUGH_MEMORY;
        }
        context.api.free(result->pQueryRecords, DnsFreeRecordList);
    }
    // Signalled after the status and addresses are written, because the waiting thread reads both
    // as soon as it wakes.
    SetEvent(context.completed.get());
}

[[noreturn]] void fail(const char* step, DWORD code) {
    SetLastError(code);
    throw dns_query_failed(step, code);
}

// A failure and an answer without matching records both return an empty vector. On failure the
// status is left as the thread's last error.
std::vector<dns_address> query_synchronously(const std::wstring& host, uint16_t type, const dns_api& api) {
    SetLastError(0);
    PDNS_RECORD records = nullptr;
    const DNS_STATUS status = api.query_w(host.c_str(), type, DNS_QUERY_STANDARD, nullptr, &records, nullptr);
    if (status != 0) {
        SetLastError(static_cast<DWORD>(status));
        return {};
    }
    std::vector<dns_address> addresses;
    try {
        collect(addresses, type, records);
    } catch (...) {
        api.free(records, DnsFreeRecordList);
        throw;
    }
    api.free(records, DnsFreeRecordList);
    return addresses;
}

} // namespace

dns_query_failed::dns_query_failed(const char* step, uint32_t code)
    : exceptions::error(static_cast<int32_t>(code), step + std::to_string(code)) {}

std::vector<dns_address> dns_query(const std::wstring& host, tasklib::duration timeout, uint16_t type,
                                   const dns_api& api) {
    // Both functions are needed: without the cancel call, a query that timed out could not be
    // ended.
    if (api.query_ex == nullptr || api.cancel == nullptr) {
        return query_synchronously(host, type, api);
    }
    const auto context = std::make_shared<query_context>();
    context->type = type;
    context->api = api;
    context->host = host;
    // Tested before self is set, so the exception still releases the context.
    if (!context->completed) {
        fail("CreateEvent failed with error ", GetLastError());
    }
    dns_query_request& request = context->request;
    request.Version = dns_query_request_version1;
    request.QueryName = context->host.c_str();
    request.QueryType = type;
    request.QueryOptions = DNS_QUERY_STANDARD;
    request.pQueryCompletionCallback = &query_completed;
    request.pQueryContext = context.get();
    context->result.Version = dns_query_request_version1;
    // Must come before query_ex, because the completion may run on another thread before that call
    // returns.
    context->self = context;

    const DNS_STATUS started = api.query_ex(&request, &context->result, &context->cancel);
    // The answer is already in result and no callback follows, so the routine is run here to
    // collect the addresses, free the records and drop the self reference.
    if (started == 0) {
        query_completed(context.get(), &context->result);
    } else if (started == dns_request_pending) {
        DWORD waited = WaitForSingleObject(context->completed.get(), tasklib::to_wait_milliseconds(timeout));
        if (waited == WAIT_TIMEOUT) {
            api.cancel(&context->cancel);
            // The completion still comes and writes into the context; a DNS client that hangs
            // may never send it, and the context then stays its own.
            waited = WaitForSingleObject(context->completed.get(), static_cast<DWORD>(cancelled_query_wait.count()));
            // self is deliberately left set here: the system may still write into the context, so
            // it must outlive this call.
            if (waited == WAIT_TIMEOUT) {
                fail("DnsQueryEx did not complete after its cancellation, error ", ERROR_TIMEOUT);
            }
        }
        if (waited != WAIT_OBJECT_0) {
            fail("WaitForSingleObject failed with error ", waited);
        }
    } else {
        // Without this the context would hold itself forever.
        context->self.reset(); // no completion comes
        fail("DnsQueryEx failed with error ", static_cast<DWORD>(started));
    }
    // The completion has run by now on every path that gets here. A query that finishes with
    // status 0 during the cancellation wait still returns its addresses, even though the time-out
    // had passed.
    if (context->status != 0) {
        throw dns_query_failed("DnsQueryEx completed with error ", static_cast<uint32_t>(context->status));
    }
    // The vector is a member of the context and not a local, so without the move it would be
    // copied.
    return std::move(context->addresses);
}

} // namespace zel::net
