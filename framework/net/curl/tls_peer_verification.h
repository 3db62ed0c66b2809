// tls_peer_verification.h: the check of a TLS server's certificate that every libcurl request
// makes itself, after the handshake and before anything of the request is sent.
//
// libcurl's Schannel back end leaves the check to Schannel unless it is given a CA file. Windows'
// Schannel then checks the chain and the name; Wine's checks nothing, so a forged certificate
// (from the server, or from a proxy that answers CONNECT and ends the TLS session itself) would be
// accepted there and the request sent to whoever answered. So the transfers ask the system's
// chain engine themselves, and both systems give one answer:
// - the chain must lead to a trusted root, for server authentication, without any error in its
//   trust status (Wine's SSL policy lets a chain that ends at an unknown issuer pass);
// - the certificate must name the host the request goes to, as CertVerifyCertificateChainPolicy
//   with the SSL policy compares it; for an address literal an IP address among its subject
//   alternative names counts too, as on Windows (Wine's SSL policy never compares those).
// Revocation is left to Schannel, as before.
//
//   const zel::net::peer_verdict verdict = zel::net::verify_server_certificate(certificate, L"127.0.0.1", true);
//   if (!verdict.accepted) refuse(verdict.reason);
//
//   zel::net::verify_peer_before_each_request(*handle);   // a handle driven by its owner
#pragma once
#include "framework/core/handles/certificate_handles.h"

#include <string>

#include <windows.h>
#include <wincrypt.h>

#include <curl/curl.h>

namespace zel::net {

class CurlHandle;

struct peer_verdict {
    bool accepted = false;
    std::string reason; // why not, for the log and the request's failure text
};

// The certificate the server presented on a Schannel connection (libcurl's TLS session
// internals); returns the query's status (SEC_E_OK with no certificate when it gave none).
long query_remote_certificate(void* schannel_context, win::unique_certificate& certificate);

// The certificate as the server of host (a name or an address literal, without brackets)
// presented it; check_name false leaves the name out.
peer_verdict verify_server_certificate(PCCERT_CONTEXT certificate, const std::wstring& host, bool check_name);

// The certificate of the connection the easy handle's next request goes out on (its effective
// URL's host); accepted at once when that request is not https. A refusal is logged.
peer_verdict verify_tls_peer(CURL* easy, bool check_name);

// Makes each request of the handle's transfers wait for verify_tls_peer with the name checked; a
// refused one is not sent, the transfer ends with libcurl's abort code, and the refusal stays on
// the handle (CurlHandle::peer_refusal).
void verify_peer_before_each_request(CurlHandle& handle);

} // namespace zel::net
