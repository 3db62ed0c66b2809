// curl_wrapper.cpp: see curl_wrapper.h.
#include "framework/net_diag/probe/curl_wrapper.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/exceptions/format.h"
#include "framework/core/handles/basic_unique_handle.h"
#include "framework/core/text/hex_text.h"
#include "framework/core/text/nocase.h"
#include "framework/core/text/utf8.h"
#include "framework/hashing/digests/sha1.h"
#include "framework/net/curl/curl_handle.h"
#include "framework/net/curl/curl_slist.h"
#include "framework/net/curl/tls_peer_verification.h"
#include "framework/net_diag/net_diag_log.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>

namespace zel::net_diag {

// What the callbacks of one probe share with it.
struct transfer_context {
    // Started by perform, fed by digest_body and finished by perform after the transfer.
    crypto::sha1 digest;
    std::string body; // UTF-8
    // Bytes of body already handed to libcurl; stays at or below body.size(), so the subtraction
    // in read_body cannot wrap.
    size_t body_offset = 0;
};

namespace {

constexpr long low_speed_time_s = 15;
constexpr long low_speed_limit = 10;
constexpr long connect_timeout_s = 30;
// The wait runs under the membership lock, so this also bounds how long a stop from another thread
// may block in detach during one wait.
constexpr int wait_limit_ms = 1000;
// After two waits in a row that came back without a ready descriptor.
constexpr auto idle_pause = std::chrono::milliseconds(100);
constexpr std::string_view issuer_prefix = "Issuer:";

struct multi_traits {
    using handle_type = CURLM*;
    static handle_type empty() noexcept { return nullptr; }
    static void close(handle_type multi) noexcept { curl_multi_cleanup(multi); }
};
using multi_handle = win::basic_unique_handle<multi_traits>;

// libcurl callbacks: plain C code, nothing can throw.
size_t digest_body(char* data, size_t size, size_t count, void* context) {
    const size_t length = size * count;
    crypto::sha1::update(&static_cast<transfer_context*>(context)->digest, data, static_cast<uint32_t>(length));
    // Any other number would make libcurl fail the transfer with a write error.
    return length;
}

size_t read_body(char* buffer, size_t size, size_t count, void* context) {
    auto* transfer = static_cast<transfer_context*>(context);
    // At the end of the body this becomes 0, which libcurl takes as the end of the data. A body of
    // 20000 bytes read through a 16384-byte buffer gives 16384, then 3616, then 0.
    const size_t length = std::min(size * count, transfer->body.size() - transfer->body_offset);
    std::memcpy(buffer, transfer->body.data() + transfer->body_offset, length);
    transfer->body_offset += length;
    return length;
}

// Keeps the easy handle in the multi handle while the probe runs, and detaches it (once, from
// whichever thread comes first) under the lock every multi call takes.
class multi_membership {
public:
    // Build it only after curl_multi_add_handle has succeeded, because attached_ starts as true.
    multi_membership(CURLM* multi, CURL* easy) : multi_(multi), easy_(easy) {}
    ~multi_membership() { detach(); }
    multi_membership(const multi_membership&) = delete;
    multi_membership& operator=(const multi_membership&) = delete;

    // The mutex is not recursive: a thread that holds it must not call detach.
    std::mutex& lock() noexcept { return mutex_; }
    void detach() {
        const std::lock_guard guard(mutex_);
        // The exchange makes a second call harmless, as when a stop has detached the handle and
        // the destructor follows.
        if (std::exchange(attached_, false)) {
            curl_multi_remove_handle(multi_, easy_);
        }
    }

private:
    CURLM* multi_;
    CURL* easy_;
    std::mutex mutex_;
    bool attached_ = true;
};

std::vector<std::wstring> issuer_lines(const curl_certinfo* certificates) {
    std::vector<std::wstring> issuers;
    // A null list, or one without certificates, gives an empty result.
    for (int index = 0; certificates != nullptr && index < certificates->num_of_certs; ++index) {
        for (const curl_slist* line = certificates->certinfo[index]; line != nullptr; line = line->next) {
            const std::string_view text(line->data);
            // A line that is nothing but the prefix is skipped. The rest is kept as it stands,
            // without trimming: "Issuer:CN = Test" gives "CN = Test".
            if (text.size() > issuer_prefix.size() && text.starts_with(issuer_prefix)) {
                issuers.push_back(utf8_to_utf16(text.substr(issuer_prefix.size())));
            }
        }
    }
    return issuers;
}

} // namespace

curl_wrapper::curl_wrapper(std::chrono::milliseconds time_limit) : logging_base(net_diag_tag), time_limit_(time_limit) {}

// Takes an int so that both a CURLcode and the code of a caught exception can pass through.
void curl_wrapper::check_option(int code) const {
    if (code != CURLE_OK) {
        log(log::level::error) << zel::format("Failed to set curl's options (0x%08x)", static_cast<unsigned>(code));
        throw exceptions::error(code, "Failed to initialize curl!");
    }
}

std::shared_ptr<net::CurlHandle> curl_wrapper::setup_easy_handle(const std::wstring& url, const std::wstring& method,
                                                                 transfer_context& context) const {
    std::shared_ptr<net::CurlHandle> handle;
    try {
        handle = net::CurlHandle::create();
    } catch (const exceptions::error&) {
        log(log::level::error) << "Failed to initialize curl";
        throw exceptions::error(CURLE_FAILED_INIT, "Failed to initialize curl!");
    }
    CURL* easy = handle->get();
    // libcurl copies string options, so the temporary text may go once the call returns.
    check_option(curl_easy_setopt(easy, CURLOPT_URL, utf16_to_utf8(url).c_str()));
    check_option(curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &digest_body));
    check_option(curl_easy_setopt(easy, CURLOPT_READFUNCTION, &read_body));
    if (nocase::compare(method, L"GET") == 0) {
        check_option(curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L));
    } else if (nocase::compare(method, L"POST") == 0) {
        // No size and no post fields are set, so libcurl pulls the body through read_body.
        check_option(curl_easy_setopt(easy, CURLOPT_POST, 1L));
    } else {
        // libcurl puts this text on the request line unchanged, so "put" stays in lower case,
        // whereas "get" and "post" go out as GET and POST.
        check_option(curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, utf16_to_utf8(method).c_str()));
        if (nocase::compare(method, L"HEAD") == 0) {
            // The request line alone would leave libcurl waiting for the body a HEAD answer
            // announces but never sends; the request on the wire stays the same.
            check_option(curl_easy_setopt(easy, CURLOPT_NOBODY, 1L));
        }
    }
    check_option(curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, low_speed_time_s));
    check_option(curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, low_speed_limit));
    check_option(curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, connect_timeout_s));
    // The low-speed limit alone lets a server that sends a little more than it go on for ever.
    check_option(curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(time_limit_.count())));
    // libcurl keeps the bare pointer, so the context must outlive the transfer; perform holds it
    // as a local declared before the handle.
    check_option(curl_easy_setopt(easy, CURLOPT_WRITEDATA, &context));
    check_option(curl_easy_setopt(easy, CURLOPT_READDATA, &context));
    check_option(curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L));
    // 2 demands that the certificate matches the host name.
    check_option(curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L));
    // Without this libcurl collects no certificate details and issuer_lines would find nothing.
    check_option(curl_easy_setopt(easy, CURLOPT_CERTINFO, 1L));
    // Schannel under Wine verifies nothing by itself: the certificate is checked here as well.
    try {
        net::verify_peer_before_each_request(*handle);
    } catch (const exceptions::error& e) {
        // Sends the failure through the same log line and exception as a refused option.
        check_option(e.code());
    }
    return handle;
}

http_test_result curl_wrapper::perform(const std::wstring& url, const std::wstring& method,
                                       const http_header_list& headers, const std::wstring& body,
                                       test_stopper& stopper) {
    http_test_result result;
    // The order of the locals matters, as they are destroyed in reverse: the stop registration
    // goes first, then membership detaches the easy handle, then the header list and the easy
    // handle go, and the multi handle is cleaned up last.
    const multi_handle multi(curl_multi_init());
    if (!multi) {
        log(log::level::error) << "Failed to initialize curl";
        throw exceptions::error(CURLE_FAILED_INIT, "Failed to initialize curl!");
    }
    transfer_context context;
    crypto::sha1::init(&context.digest);
    context.body = utf16_to_utf8(body);
    const std::shared_ptr<net::CurlHandle> handle = setup_easy_handle(url, method, context);
    CURL* easy = handle->get();

    // libcurl does not copy the list, so it has to live until the transfer is detached.
    net::slist_ptr header_list;
    for (const auto& [name, value] : headers) {
        net::append(header_list, utf16_to_utf8(name) + ":" + utf16_to_utf8(value));
    }
    check_option(curl_easy_setopt(easy, CURLOPT_HTTPHEADER, header_list.get()));

    if (const CURLMcode added = curl_multi_add_handle(multi.get(), easy); added != CURLM_OK) {
        log(log::level::error) << zel::format("Failed to add handle to curl's multihandle (%d)", static_cast<int>(added));
        throw exceptions::error(added, "Failed to add handle to curl's multihandle!");
    }
    multi_membership membership(multi.get(), easy);
    // Recorded here rather than read from the stopper: a stopper that goes away runs its
    // callbacks without ever being stopped, and the probe must not report a cut transfer then.
    std::atomic<bool> stopped{false};
    // The callback uses membership and stopped by reference, so the registration is declared after
    // both and is destroyed before them. The flag is set before the detach, so that the loop
    // cannot end because of the detach and still find stopped false.
    const auto stop_registration = stopper.register_callback([&membership, &stopped] {
        stopped = true;
        membership.detach();
    });

    int idle_waits = 0;
    for (;;) {
        int running = 0;
        CURLMcode performed;
        {
            // Held for this call alone, which gives a stop a chance to take the lock between the
            // steps of the loop. digest_body and read_body run inside the call, on this thread.
            const std::lock_guard guard(membership.lock());
            performed = curl_multi_perform(multi.get(), &running);
        }
        if (performed != CURLM_OK) {
            // The break still leads to the stop check below, so a stop outranks this code.
            result.code = performed;
            break;
        }
        {
            // Under the lock too: a stop removing the handle changes the message queue.
            const std::lock_guard guard(membership.lock());
            int queued = 0;
            while (const CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
                if (message->msg == CURLMSG_DONE) {
                    // The outcome of the transfer itself, such as 28 for a time-out. It is copied
                    // at once because the message does not outlive the removal of the handle.
                    result.code = message->data.result;
                }
            }
        }
        // Also the way out after a stop: with the easy handle removed, the next perform counts no
        // running transfer.
        if (running < 1) {
            break;
        }
        int ready = 0;
        CURLMcode waited;
        {
            const std::lock_guard guard(membership.lock());
            waited = curl_multi_wait(multi.get(), nullptr, 0, wait_limit_ms, &ready);
        }
        if (waited != CURLM_OK) {
            // membership detaches the easy handle while the exception unwinds.
            throw exceptions::error(waited, "curl_multi_wait failed.");
        }
        // curl_multi_wait can return at once when libcurl has no descriptor to wait for, and the
        // pause keeps the loop from spinning then. The first wait with ready 0 goes straight on;
        // the second and each further one in a row sleep 100 ms, until a ready descriptor resets
        // the count.
        idle_waits = ready == 0 ? idle_waits + 1 : 0;
        if (idle_waits >= 2) {
            std::this_thread::sleep_for(idle_pause);
        }
    }

    // Tested first because a detached transfer leaves no message: the code would still be 0 and
    // look like a success.
    if (stopped) {
        result.code = CURLE_ABORTED_BY_CALLBACK;
        return result;
    }
    // Replaces whatever code libcurl gave the transfer, so that a refused certificate is reported
    // the same way each time.
    if (!handle->peer_refusal.empty()) {
        result.code = CURLE_PEER_FAILED_VERIFICATION;
    }
    // On failure the status, digest and issuers keep their empty defaults, even if part of the
    // body has been hashed.
    if (result.code != CURLE_OK) {
        return result;
    }
    long status = 0;
    if (const CURLcode code = curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status); code != CURLE_OK) {
        log(log::level::error) << zel::format("Unexpected error code while getting info from easy handle (0x%08x)",
                                              static_cast<unsigned>(code));
        result.code = code;
        return result;
    }
    result.status = static_cast<int32_t>(status);
    uint8_t digest[crypto::sha1::digest_size];
    // Finishing uses up the hash state, so this must run once, after the last digest_body call. An
    // empty body still gives a digest, that of zero bytes.
    crypto::sha1::final(digest, &context.digest);
    result.digest = to_hex(digest, sizeof(digest), true);
    // The list belongs to the easy handle; issuer_lines copies the texts out while the handle is
    // alive.
    curl_certinfo* certificates = nullptr;
    if (const CURLcode code = curl_easy_getinfo(easy, CURLINFO_CERTINFO, &certificates); code != CURLE_OK) {
        log(log::level::error) << zel::format(
            "Unexpected error code while getting certificate info from easy handle (0x%08x)",
            static_cast<unsigned>(code));
        // Status and digest are already filled in here, so a result with this code is not empty.
        result.code = code;
        return result;
    }
    result.issuers = issuer_lines(certificates);
    return result;
}

} // namespace zel::net_diag
