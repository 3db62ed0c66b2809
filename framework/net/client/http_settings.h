// http_settings.h: the settings every HTTP back end applies, with their built-in defaults.
//
// A new settings object takes the built-in defaults and then copies the process-wide default
// object when one was set (set_default_http_settings / set_default_proxy_settings); nothing in
// the product sets one, so handlers normally run with the built-in values.
//
//   auto settings = std::make_shared<zel::net::HttpSettings>();
//   settings->timeout_ms = 10000;
//   settings->verify_peer = false;   // loopback tests against a test certificate
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zel::net {

// A fixed name-to-address entry (also the result of the own name resolution).
struct ResolveEntry {
    std::wstring host;
    uint16_t port = 0;
    std::wstring address;
};

namespace http_option {
inline constexpr uint64_t empty_expect = 1;       // send an empty "Expect" with bodies of known size
inline constexpr uint64_t check_revocation = 2;   // check certificate revocation
} // namespace http_option

namespace http_version {
inline constexpr int32_t v1_0 = 0x100;
inline constexpr int32_t v1_1 = 0x101;
inline constexpr int32_t v2_0 = 0x200;
} // namespace http_version

class HttpSettings {
public:
    HttpSettings();

    int64_t timeout_ms = 3600000; // the whole request; back ends pass the low 32 bits
    std::wstring user_agent = L"Velmora Antivirus";
    // 0 not set, 1 none, 2 basic, 3 digest, 4 negotiate, 5 NTLM, 6 digest (IE), 7 NTLM through
    // winbind, 8 only, 9 any safe, 10 and above any.
    int32_t auth_scheme = 0;
    std::wstring user_name;
    std::wstring password;
    std::vector<ResolveEntry> resolve_list;
    int32_t ip_version = 0; // 0 any, 1 IPv4 only, 2 IPv6 only
    int32_t http_version = http_version::v1_1;
    uint64_t options = 0; // http_option bits
    bool verify_peer = true;
    bool verify_host = true;
    bool follow_redirects = true;
    // The largest response accepted, its headers counted with its body (model/answer_size.h); 0 no
    // limit.
    int64_t size_limit = 0;
};

class ProxySettings {
public:
    ProxySettings();
    virtual ~ProxySettings() = default;
    ProxySettings(const ProxySettings&) = default;
    ProxySettings& operator=(const ProxySettings&) = default;

    int32_t auth = 0;   // 0 none, 1 basic, 2 NTLM
    int32_t mode = 0;   // 0 none, 1 automatic (the system's configuration), 2 HTTP, 3 SOCKS4
    uint16_t port = 8080;
    std::wstring host;
    std::wstring user_name;
    std::wstring password;
};

namespace proxy_mode {
inline constexpr int32_t none = 0;
inline constexpr int32_t automatic = 1;
inline constexpr int32_t http = 2;
inline constexpr int32_t socks4 = 3;
} // namespace proxy_mode

// The process-wide defaults new settings objects copy; an empty pointer restores the
// built-in values.
void set_default_http_settings(std::shared_ptr<const HttpSettings> settings);
void set_default_proxy_settings(std::shared_ptr<const ProxySettings> settings);

} // namespace zel::net
