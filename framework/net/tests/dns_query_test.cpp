// dns_query_test.cpp: the own name resolution against stand-in DNS functions (no name is ever
// looked up: the system lacks DnsCancelQuery here, and tests stay off the network).
#include "framework/net/resolve/dns_query.h"
#include "framework/net/resolve/own_resolution.h"

#include "framework/core/tests/test_threads.h"
#include "framework/tasks/tests/task_hang_bound.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <variant>

namespace zel::net {
namespace {

enum class completion { at_once, from_another_thread, only_when_cancelled, never, refused };

// Stand-in DNS functions; plain function pointers, so their state is static.
struct fake_dns {
    static inline completion mode = completion::at_once;
    static inline std::vector<std::vector<uint8_t>> answers;
    static inline WORD answer_type = DNS_TYPE_A;
    // The counters are atomic because completions run on the completer thread while the test
    // thread reads them.
    static inline std::atomic<int> queries{0};
    static inline std::atomic<int> cancels{0};
    // Up by one for each list made and down by one for each list freed. reset leaves it alone, so
    // a leak in one round of a loop still shows at the end of the test.
    static inline std::atomic<int> live_lists{0};
    static inline DNS_STATUS sync_status = 0;
    // What a query for another record type than the answers' completes with.
    static inline DNS_STATUS other_type_status = 0;
    // The request is copied, but the result is kept as the caller's own pointer. The caller's
    // result must therefore stay alive until the completion has run.
    static inline dns_query_request pending{};
    static inline dns_query_result* pending_result = nullptr;
    static inline std::thread completer;

    // The completer must have been joined before this: its thread reads the answers and the status
    // that are replaced here.
    static void reset(completion how, WORD type, std::vector<std::vector<uint8_t>> addresses) {
        mode = how;
        answer_type = type;
        answers = std::move(addresses);
        queries = 0;
        cancels = 0;
        sync_status = 0;
        other_type_status = 0;
    }

    // Builds the linked list the way the DNS API returns one; next points at the link to fill.
    // Even without addresses the list holds the CNAME, so "no address" is still a successful
    // answer with a record in it.
    static PDNS_RECORD make_records() {
        PDNS_RECORD first = nullptr;
        PDNS_RECORD* next = &first;
        // A CNAME first, which the reader must skip.
        auto* alias = new DNS_RECORDW{};
        alias->wType = DNS_TYPE_CNAME;
        *next = alias;
        next = &alias->pNext;
        for (const auto& address : answers) {
            auto* record = new DNS_RECORDW{};
            record->wType = answer_type;
            // Copies as many bytes as the test's address has, so it must fit the type: 4 for an A
            // record, 16 for an AAAA record.
            std::memcpy(answer_type == DNS_TYPE_A ? static_cast<void*>(&record->Data.A.IpAddress)
                                                  : static_cast<void*>(&record->Data.AAAA.Ip6Address),
                        address.data(), address.size());
            *next = record;
            next = &record->pNext;
        }
        ++live_lists;
        return first;
    }

    // Ends the pending query. A success for a type other than the answers' becomes
    // other_type_status, which lets one lookup fail for IPv4 and succeed for IPv6.
    static void complete(DNS_STATUS status) {
        if (status == 0 && pending.QueryType != answer_type) {
            status = other_type_status;
        }
        pending_result->QueryStatus = status;
        pending_result->pQueryRecords = status == 0 ? make_records() : nullptr;
        // The callback comes last: it may wake the waiting caller, whose result must be complete
        // by then and may be gone afterwards.
        pending.pQueryCompletionCallback(pending.pQueryContext, pending_result);
    }

    static DNS_STATUS WINAPI query_ex(dns_query_request* request, dns_query_result* result, dns_query_cancel*) {
        ++queries;
        pending = *request;
        pending_result = result;
        switch (mode) {
        case completion::at_once:
            // An answer within the call fills the result and returns 0 without the callback, as
            // DnsQueryEx does. This path ignores other_type_status.
            result->QueryStatus = 0;
            result->pQueryRecords = make_records();
            return 0;
        case completion::from_another_thread:
            join(); // the completion of an earlier query of the same call
            completer = std::thread([] { complete(0); });
            return dns_request_pending;
        case completion::only_when_cancelled:
        case completion::never:
            return dns_request_pending;
        case completion::refused:
        default:
            return ERROR_INVALID_PARAMETER;
        }
    }

    // Like the real function it only asks for the end; the completion arrives separately on
    // another thread, with ERROR_CANCELLED. The caller has to wait for it before letting go of its
    // result.
    static DNS_STATUS WINAPI cancel(dns_query_cancel*) {
        ++cancels;
        if (mode == completion::never) {
            return 0; // a DNS client that hangs: the cancellation is taken, no completion comes
        }
        // Assigning to a thread object that is still joinable would terminate the process.
        join();
        completer = std::thread([] { complete(ERROR_CANCELLED); });
        return 0;
    }

    // The fallback answers in the call itself, with the records of the test whatever type was
    // asked for, or fails with sync_status.
    static DNS_STATUS WINAPI query_w(PCWSTR, WORD, DWORD, PVOID, PDNS_RECORD* records, PVOID*) {
        ++queries;
        if (sync_status != 0) {
            return sync_status;
        }
        *records = make_records();
        return 0;
    }

    static VOID WINAPI free(PVOID data, DNS_FREE_TYPE) {
        for (auto* record = static_cast<PDNS_RECORD>(data); record != nullptr;) {
            // The next link is read before its record is deleted.
            auto* next = record->pNext;
            delete record;
            record = next;
        }
        --live_lists;
    }

    static void join() {
        if (completer.joinable()) {
            completer.join();
        }
    }
};

const dns_api asynchronous_api{&fake_dns::query_ex, &fake_dns::cancel, &fake_dns::query_w, &fake_dns::free};
// Without the asynchronous pair dns_query has to use query_w, which can be neither bounded nor
// cancelled.
const dns_api synchronous_api{nullptr, nullptr, &fake_dns::query_w, &fake_dns::free};

const std::vector<uint8_t> first_v4{192, 0, 2, 7};
const std::vector<uint8_t> second_v4{192, 0, 2, 8};

// (Not "DnsQuery": the system header turns that name into DnsQuery_W.)
class OwnDnsQuery : public testing::Test {
protected:
    void TearDown() override {
        // Joined first, because a completion still running could make a list after the count was
        // read.
        fake_dns::join();
        EXPECT_EQ(fake_dns::live_lists.load(), 0) << "a record list was not freed";
    }
};

// A query's bound where the answer is under test, not the bound: it only ends a hang.
tasklib::duration ample(int64_t native_seconds) {
    return test_support::hang_bound(tasklib::duration::from_seconds(native_seconds));
}

TEST_F(OwnDnsQuery, AnswerAtOnceGivesTheAddresses) {
    fake_dns::reset(completion::at_once, DNS_TYPE_A, {first_v4, second_v4});
    const auto addresses = dns_query(L"host.test", ample(5), DNS_TYPE_A, asynchronous_api);
    // Both addresses in the order of the records; the leading CNAME leaves no trace.
    EXPECT_EQ(addresses, (std::vector<dns_address>{first_v4, second_v4}));
}

TEST_F(OwnDnsQuery, LateAnswerFromAnotherThread) {
    const std::vector<uint8_t> v6{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    fake_dns::reset(completion::from_another_thread, DNS_TYPE_AAAA, {v6});
    const auto entries = resolve_ipv6(L"host.test", 443, ample(30), asynchronous_api);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].host, L"host.test");
    EXPECT_EQ(entries[0].port, 443);
    // The 16 bytes are printed in the short form, with the run of zeros as "::".
    EXPECT_EQ(entries[0].address, L"2001:db8::1");
}

// A query past its time is cancelled, and its completion is then awaited. A time-out of zero must
// take the same path as one of 50 ms.
TEST_F(OwnDnsQuery, TimeOutCancelsAndWaitsForTheCompletion) {
    for (const auto timeout : {tasklib::duration::from_microseconds(0), tasklib::duration::from_milliseconds(50)}) {
        fake_dns::reset(completion::only_when_cancelled, DNS_TYPE_A, {first_v4});
        try {
            dns_query(L"host.test", timeout, DNS_TYPE_A, asynchronous_api);
            ADD_FAILURE() << "no exception";
        } catch (const dns_query_failed& e) {
            // 1223 is ERROR_CANCELLED, the status the completion delivers. Seeing it here shows
            // that dns_query waited for the completion and did not just report its own time-out.
            EXPECT_STREQ(e.what(), "DnsQueryEx completed with error 1223");
            EXPECT_EQ(e.code(), ERROR_CANCELLED);
        }
        EXPECT_EQ(fake_dns::cancels.load(), 1);
        // The completer may still be returning from the callback; it must end before the next
        // round resets the shared state.
        fake_dns::join();
    }
}

// A DNS client that never completes the query, not even after its cancellation: the wait for
// the completion is bounded too, and the query fails as timed out.
TEST_F(OwnDnsQuery, CancelledQueryThatNeverCompletesIsLeftAfterItsWait) {
    fake_dns::reset(completion::never, DNS_TYPE_A, {first_v4});
    int32_t code = 0;
    std::string text;
    {
        // Run in the background so that a wait without end fails the assertion below and does not
        // simply block at this call.
        test_support::background_call query([&] {
            try {
                dns_query(L"host.test", tasklib::duration::from_milliseconds(50), DNS_TYPE_A, asynchronous_api);
            } catch (const dns_query_failed& e) {
                code = e.code();
                text = e.what();
            }
        });
        // The limit is the wait dns_query allows a cancelled query, plus 20 seconds of room for
        // the 50 ms time-out and a slow machine.
        ASSERT_TRUE(query.finished_within(static_cast<DWORD>(cancelled_query_wait.count()) + 20000))
            << "the query waits without end for a completion that never comes";
    }
    // ERROR_TIMEOUT (1460) and not 1223, since no completion came to report a status.
    EXPECT_EQ(code, ERROR_TIMEOUT);
    EXPECT_EQ(text, "DnsQueryEx did not complete after its cancellation, error 1460");
    EXPECT_EQ(fake_dns::cancels.load(), 1);
}

TEST_F(OwnDnsQuery, RefusedQueryThrowsWithItsCode) {
    fake_dns::reset(completion::refused, DNS_TYPE_A, {});
    try {
        dns_query(L"host.test", tasklib::duration::from_seconds(1), DNS_TYPE_A, asynchronous_api);
        FAIL();
    } catch (const dns_query_failed& e) {
        EXPECT_STREQ(e.what(), "DnsQueryEx failed with error 87");
        EXPECT_EQ(e.code(), ERROR_INVALID_PARAMETER);
        // The code is also left as the thread's last error, for callers that look there.
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
}

TEST_F(OwnDnsQuery, SynchronousFallbackWithoutCancellation) {
    // The refused mode would make query_ex fail with error 87, so getting an address proves that
    // the fallback was used.
    fake_dns::reset(completion::refused, DNS_TYPE_A, {first_v4, second_v4});
    const auto entries = resolve_ipv4(L"host.test", 80, tasklib::duration::from_seconds(1), synchronous_api);
    ASSERT_EQ(entries.size(), 1u); // only the first address
    EXPECT_EQ(entries[0].address, L"192.0.2.7");
    fake_dns::sync_status = 9003;
    // A failed synchronous query does not throw, unlike an asynchronous one: it gives no addresses
    // and leaves its code as the last error.
    EXPECT_TRUE(dns_query(L"host.test", tasklib::duration::from_seconds(1), DNS_TYPE_A, synchronous_api).empty());
    EXPECT_EQ(GetLastError(), 9003u);
}

TEST_F(OwnDnsQuery, LiteralsNeedNoLookup) {
    fake_dns::reset(completion::at_once, DNS_TYPE_A, {first_v4});
    for (const wchar_t* literal : {L"127.0.0.1", L"::1", L"[::1]", L"2001:db8::7"}) {
        EXPECT_TRUE(resolve_ipv4(literal, 80, tasklib::duration::from_seconds(1), asynchronous_api).empty()) << literal;
        EXPECT_TRUE(resolve_ipv6(literal, 80, tasklib::duration::from_seconds(1), asynchronous_api).empty()) << literal;
    }
    // Empty results alone would not prove much; the count shows that no DNS function was called
    // for any literal.
    EXPECT_EQ(fake_dns::queries.load(), 0);
    EXPECT_FALSE(is_ip_literal(L"host.test"));
    // Three numbers are not an address literal here, so such a host would go to the lookup.
    EXPECT_FALSE(is_ip_literal(L"10.0.0"));
}

constexpr DNS_STATUS no_records = 9501;   // DNS_INFO_NO_RECORDS
constexpr DNS_STATUS no_such_name = 9003; // DNS_ERROR_RCODE_NAME_ERROR
const std::vector<uint8_t> only_v6{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9};

// The addresses of one IP version, or the code of the failure thrown.
std::variant<std::wstring, int32_t> resolved(int32_t ip_version) {
    try {
        const auto entries =
            resolve_for_ip_version(L"host.test", 443, ample(30), ip_version, asynchronous_api);
        // The callback may have let the lookup return while the completer thread is still
        // finishing. It must be joined before the next row resets the state it uses.
        fake_dns::join();
        std::wstring addresses;
        for (const ResolveEntry& entry : entries) {
            // No separator is needed, as there is at most one entry; an empty string means that
            // there was none.
            addresses += entry.address;
        }
        return addresses;
    } catch (const dns_query_failed& e) {
        fake_dns::join();
        return e.code();
    }
}

// Each row sets which record type has answers and what a query for another type ends with. In row
// 0 the A query fails with 9501 and the AAAA query then gives the address; row 1 allows IPv4 only,
// so the same failure is thrown.
TEST_F(OwnDnsQuery, FailedIpv4QueryGoesOnToIpv6) {
    struct row {
        WORD answer_type;
        std::vector<std::vector<uint8_t>> answers;
        DNS_STATUS other_type_status;
        int32_t ip_version;
        std::variant<std::wstring, int32_t> outcome;
    };
    const row rows[] = {
        /*0*/ {DNS_TYPE_AAAA, {only_v6}, no_records, 0, L"2001:db8::9"},
        /*1*/ {DNS_TYPE_AAAA, {only_v6}, no_records, 1, no_records},
        /*2*/ {DNS_TYPE_AAAA, {only_v6}, no_records, 2, L"2001:db8::9"},
        /*3*/ {DNS_TYPE_A, {first_v4}, 0, 0, L"192.0.2.7"},
        /*4*/ {DNS_TYPE_A, {first_v4}, no_records, 2, no_records},
        // IPv6 fails too: its failure is thrown.
        /*5*/ {DNS_TYPE_CNAME, {}, no_such_name, 0, no_such_name},
        // IPv6 gives nothing: the IPv4 failure is not lost.
        /*6*/ {DNS_TYPE_AAAA, {}, no_records, 0, no_records},
        // Nothing anywhere, and nothing failed.
        /*7*/ {DNS_TYPE_CNAME, {}, 0, 0, L""},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(testing::Message() << "row " << i);
        // The asynchronous mode is needed: only complete applies other_type_status, an answer
        // given at once does not.
        fake_dns::reset(completion::from_another_thread, rows[i].answer_type, rows[i].answers);
        // Set after reset, which puts it back to 0.
        fake_dns::other_type_status = rows[i].other_type_status;
        EXPECT_EQ(resolved(rows[i].ip_version), rows[i].outcome);
    }
}

TEST(SystemDnsApi, LooksUpTheAsynchronousFunctionsInTheLoadedModule) {
    // Loaded through the import before anything looks it up.
    const HMODULE module = GetModuleHandleW(L"dnsapi.dll");
    ASSERT_NE(module, nullptr);
    const dns_api& api = system_dns_api();
    // Compared as plain addresses. On a system that lacks a function GetProcAddress gives null,
    // and the table must then hold null too, which is what selects the fallback.
    EXPECT_EQ(reinterpret_cast<void*>(api.query_ex), reinterpret_cast<void*>(GetProcAddress(module, "DnsQueryEx")));
    EXPECT_EQ(reinterpret_cast<void*>(api.cancel), reinterpret_cast<void*>(GetProcAddress(module, "DnsCancelQuery")));
}

} // namespace
} // namespace zel::net
