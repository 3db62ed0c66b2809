// curl_global_init.h: libcurl's process-wide start and clean-up, counted and serialised.
//
// libcurl must be initialised once before any easy handle and cleaned up once at the end, and
// neither may run while another thread uses libcurl. safe_curl_init counts initialisations
// under a lock that survives a concurrent last clean-up; CurlSafeGlobalInit tokens make sure the
// process has made its one counted initialisation (under a mutex every module of the process
// finds in the process storage), which an at-exit action undoes. easy_perform runs every
// transfer: with no IP version forced, over IPv4 first and again over IPv6 when the name or
// proxy could not be resolved.
//
//   auto token = std::make_shared<zel::net::CurlSafeGlobalInit>();
//   CURL* easy = zel::net::safe_curl_init::easy_init();
//   CURLcode result = zel::net::safe_curl_init::easy_perform(easy, CURL_IPRESOLVE_WHATEVER);
#pragma once
#include <cstdint>

#include <curl/curl.h>

#include <windows.h>

namespace zel::net {

inline constexpr uint32_t curl_global_state_priority = 200000;

class CurlSafeGlobalInit {
public:
    // Throws zel::exceptions::error "curl_global_init failed." when libcurl cannot start.
    CurlSafeGlobalInit();

    // The process-wide mutex around libcurl's start and clean-up.
    static HANDLE process_mutex();
};

namespace safe_curl_init {

// libcurl's global initialisation, counted; with ensure_only an existing initialisation is
// enough and is not counted again.
CURLcode global_init(long flags, bool ensure_only);
// One counted clean-up; the last one cleans libcurl up.
void global_deinit();
// A new easy handle (libcurl initialised first when it is not), or null.
CURL* easy_init();
// The transfer, over IPv4 and then IPv6 when `ip_resolve` (the value set with
// CURLOPT_IPRESOLVE) forces no version and the first attempt could not resolve.
CURLcode easy_perform(CURL* easy, long ip_resolve);

// For tests: the current count, and how often libcurl's own initialisation ran.
int initialisation_count();
int libcurl_initialisations();

} // namespace safe_curl_init

} // namespace zel::net
