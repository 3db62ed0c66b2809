// tls_peer_verification.cpp: see tls_peer_verification.h.
#define SECURITY_WIN32
#include <winsock2.h>
#include <ws2tcpip.h>

#include "framework/net/curl/tls_peer_verification.h"

#include "framework/core/exceptions/format.h"
#include "framework/core/handles/basic_unique_handle.h"
#include "framework/core/handles/certificate_handles.h"
#include "framework/core/handles/scoped_handles.h"
#include "framework/core/log/log_client.h"
#include "framework/core/text/utf8.h"
#include "framework/net/curl/curl_handle.h"

#include <cstring>
#include <vector>

#include <sspi.h>

namespace zel::net {

namespace {

// Checks an https server's certificate with the Windows chain engine from inside libcurl's
// pre-request callback, so that a refusal stops the request before it is sent. The registration
// stores the handle's address with libcurl, and the callback turns the handle's answer into
// continue or abort. The check reads the effective URL, takes the peer certificate from the
// Schannel session, builds its chain and then applies the SSL policy. A step that fails on the way
// ends in a refusal with a reason, not in acceptance.
constexpr log::tag net_tag = log::make_tag("net");
constexpr unsigned long secpkg_attr_remote_cert_context = 0x53;
constexpr DWORD ignore_name = 0x00001000; // SECURITY_FLAG_IGNORE_CERT_CN_INVALID

struct url_traits {
    using handle_type = CURLU*;
    static handle_type empty() noexcept { return nullptr; }
    static void close(handle_type handle) noexcept { curl_url_cleanup(handle); }
};

// curl_url_get hands out text that the caller must release with curl_free, so it needs an owner of
// its own kind.
struct curl_text_traits {
    using handle_type = char*;
    static handle_type empty() noexcept { return nullptr; }
    static void close(handle_type handle) noexcept { curl_free(handle); }
};

using curl_text = win::basic_unique_handle<curl_text_traits>;

// Left wholly empty when the URL cannot be read; verify_tls_peer recognises that case by the empty
// scheme.
struct request_target {
    std::string scheme;
    std::wstring host; // an address literal without its brackets
};

request_target target_of(CURL* easy) {
    // Points into memory the easy handle owns, so it is read here and not freed.
    const char* url = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url) != CURLE_OK || url == nullptr) {
        return {};
    }
    const win::basic_unique_handle<url_traits> parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url, 0) != CURLUE_OK) {
        return {};
    }
    char* scheme = nullptr;
    char* host = nullptr;
    // The && leaves host null when the scheme fails. Both pointers get owners before found is
    // tested, so a scheme obtained without a host is still freed.
    const bool found = curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
                       curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK;
    const curl_text scheme_text(scheme);
    const curl_text host_text(host);
    if (!found) {
        return {};
    }
    std::string bare = host_text.get();
    // libcurl returns an IPv6 host in brackets, which InetPtonW does not accept: "[::1]" has 5
    // characters, and substr(1, 3) leaves "::1".
    if (bare.size() > 2 && bare.front() == '[' && bare.back() == ']') {
        bare = bare.substr(1, bare.size() - 2);
    }
    return {scheme_text.get(), utf8_to_utf16(bare)};
}

// The 4 or 16 bytes of an address literal; empty for a name.
std::vector<BYTE> address_bytes(const std::wstring& host) {
    // Sized for IPv6, the larger form. An IPv4 result is cut to 4 because names_address compares
    // lengths as well as bytes.
    std::vector<BYTE> bytes(16);
    if (InetPtonW(AF_INET, host.c_str(), bytes.data()) == 1) {
        bytes.resize(4);
        return bytes;
    }
    if (InetPtonW(AF_INET6, host.c_str(), bytes.data()) == 1) {
        return bytes;
    }
    return {};
}

// Whether an IP address among the certificate's subject alternative names is this one.
bool names_address(PCCERT_CONTEXT certificate, const std::vector<BYTE>& address) {
    const CERT_INFO& info = *certificate->pCertInfo;
    for (const char* oid : {szOID_SUBJECT_ALT_NAME2, szOID_SUBJECT_ALT_NAME}) {
        const CERT_EXTENSION* extension = CertFindExtension(oid, info.cExtension, info.rgExtension);
        if (extension == nullptr) {
            continue;
        }
        CERT_ALT_NAME_INFO* names = nullptr;
        DWORD size = 0;
        if (!CryptDecodeObjectEx(X509_ASN_ENCODING, X509_ALTERNATE_NAME, extension->Value.pbData,
                                 extension->Value.cbData, CRYPT_DECODE_ALLOC_FLAG, nullptr, &names, &size)) {
            continue;
        }
        // CRYPT_DECODE_ALLOC_FLAG makes the decoder allocate the block with LocalAlloc. The
        // entries point into it, so it must outlive the loop.
        const win::unique_local_memory held(names);
        for (DWORD i = 0; i < names->cAltEntry; ++i) {
            const CERT_ALT_NAME_ENTRY& entry = names->rgAltEntry[i];
            // The length test comes first so that memcmp does not read past a shorter entry; a
            // 4-byte IPv4 entry cannot match a 16-byte address.
            if (entry.dwAltNameChoice == CERT_ALT_NAME_IP_ADDRESS && entry.IPAddress.cbData == address.size() &&
                std::memcmp(entry.IPAddress.pbData, address.data(), address.size()) == 0) {
                return true;
            }
        }
    }
    return false;
}

DWORD ssl_policy_error(PCCERT_CHAIN_CONTEXT chain, const std::wstring& host, bool check_name) {
    SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
    ssl.cbSize = sizeof ssl;
    ssl.dwAuthType = AUTHTYPE_SERVER;
    ssl.fdwChecks = check_name ? 0 : ignore_name;
    ssl.pwszServerName = const_cast<wchar_t*>(host.c_str());
    CERT_CHAIN_POLICY_PARA policy{};
    policy.cbSize = sizeof policy;
    policy.pvExtraPolicyPara = &ssl;
    CERT_CHAIN_POLICY_STATUS status{};
    status.cbSize = sizeof status;
    // A false return means the policy could not be evaluated. Should GetLastError give 0, the
    // caller would take it for acceptance, so CERT_E_CHAINING is returned instead.
    if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &status)) {
        const DWORD error = GetLastError();
        return error != 0 ? error : static_cast<DWORD>(CERT_E_CHAINING);
    }
    // A true return says just that the check ran; the verdict on the chain is in dwError, 0 for a
    // pass.
    return status.dwError;
}

peer_verdict refused(std::string reason) { return {false, std::move(reason)}; }

} // namespace

long query_remote_certificate(void* schannel_context, win::unique_certificate& certificate) {
    // Starts null so that a query that writes nothing leaves the caller's certificate empty,
    // whatever it held before.
    PCCERT_CONTEXT presented = nullptr;
    const SECURITY_STATUS status =
        QueryContextAttributesW(static_cast<PCtxtHandle>(schannel_context), secpkg_attr_remote_cert_context, &presented);
    certificate.reset(presented);
    return status;
}

// Chain trust is judged first, the SSL policy second and the address comparison last, so a
// matching address can rescue a name mismatch but not an untrusted chain.
peer_verdict verify_server_certificate(PCCERT_CONTEXT certificate, const std::wstring& host, bool check_name) {
    LPSTR server_use = const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH);
    CERT_CHAIN_PARA parameters{};
    parameters.cbSize = sizeof parameters;
    parameters.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
    parameters.RequestedUsage.Usage.cUsageIdentifier = 1;
    parameters.RequestedUsage.Usage.rgpszUsageIdentifier = &server_use;
    // The null arguments below pick the default chain engine and the current time; flags of 0 ask
    // for no revocation check.
    PCCERT_CHAIN_CONTEXT built = nullptr;
    // The certificate's own store holds the intermediate certificates the server sent.
    if (!CertGetCertificateChain(nullptr, certificate, nullptr, certificate->hCertStore, &parameters, 0, nullptr,
                                 &built)) {
        return refused(format("its chain could not be built (%lu)", GetLastError()));
    }
    const win::unique_certificate_chain chain(built);
    if (const DWORD trust = chain.get()->TrustStatus.dwErrorStatus; trust != CERT_TRUST_NO_ERROR) {
        return refused(format("its chain does not lead to a trusted root for a server (trust status 0x%08lx)", trust));
    }
    const DWORD error = ssl_policy_error(chain.get(), host, check_name);
    if (error == 0) {
        return {true, {}};
    }
    if (error == static_cast<DWORD>(CERT_E_CN_NO_MATCH)) {
        // An empty vector means host is a name. Testing for that first keeps it from equalling a
        // zero-length address entry.
        if (const std::vector<BYTE> address = address_bytes(host); !address.empty() && names_address(certificate, address)) {
            return {true, {}};
        }
        return refused("it does not name " + utf16_to_utf8(host) + format(" (0x%08lx)", error));
    }
    return refused(format("the SSL policy refuses it (0x%08lx)", error));
}

namespace {

// The certificate the connection's server presented; null when there is none to be had.
win::unique_certificate presented_certificate(CURL* easy, std::string& why_not) {
    curl_tlssessioninfo* session = nullptr;
    // internals is a void pointer whose real type depends on the backend, so the Schannel test
    // must pass before it is used as a security context.
    if (curl_easy_getinfo(easy, CURLINFO_TLS_SSL_PTR, &session) != CURLE_OK || session == nullptr ||
        session->backend != CURLSSLBACKEND_SCHANNEL || session->internals == nullptr) {
        why_not = "the connection shows no TLS session";
        return {};
    }
    win::unique_certificate certificate;
    const long status = query_remote_certificate(session->internals, certificate);
    // Success without a certificate counts as a failure too; the reason then shows 0x00000000.
    if (status != SEC_E_OK || !certificate) {
        why_not = format("the server's certificate cannot be read (0x%08lx)", static_cast<unsigned long>(status));
        return {};
    }
    return certificate;
}

} // namespace

peer_verdict verify_tls_peer(CURL* easy, bool check_name) {
    const request_target target = target_of(easy);
    // An empty scheme must not pass as "not https", so an unreadable URL goes on to the refusal
    // below.
    if (!target.scheme.empty() && target.scheme != "https") {
        return {true, {}};
    }
    // Starts out as not accepted. presented_certificate writes its explanation into reason, so
    // when no certificate comes back the verdict is already a complete refusal.
    peer_verdict verdict;
    if (target.scheme.empty()) {
        verdict = refused("the request's address cannot be read");
    } else if (const win::unique_certificate certificate = presented_certificate(easy, verdict.reason); certificate) {
        verdict = verify_server_certificate(certificate.get(), target.host, check_name);
    }
    if (!verdict.accepted) {
        log::make_log_line(log::level::error, net_tag)
            << "The certificate of " << utf16_to_utf8(target.host) << " is refused, nothing is sent there: "
            << verdict.reason;
    }
    return verdict;
}

namespace {

// raw is the CurlHandle pointer registered as CURLOPT_PREREQDATA. No exception may unwind through
// libcurl's C frames, so one thrown here becomes an abort.
int verify_before_request(void* raw, char*, char*, int, int) noexcept {
    auto* handle = static_cast<CurlHandle*>(raw);
    try {
        return handle->verify_peer_before_request(true) ? CURL_PREREQFUNC_OK : CURL_PREREQFUNC_ABORT;
    } catch (...) {
        return CURL_PREREQFUNC_ABORT;
    }
}

} // namespace

// libcurl keeps the bare address of handle, so the object must stay alive and in place while its
// transfers run.
void verify_peer_before_each_request(CurlHandle& handle) {
    handle.setopt(CURLOPT_PREREQFUNCTION, &verify_before_request);
    handle.setopt(CURLOPT_PREREQDATA, static_cast<void*>(&handle));
}

} // namespace zel::net
