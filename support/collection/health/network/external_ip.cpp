// external_ip.cpp: the external-address query (see external_ip.h).
#include "support/collection/health/network/external_ip.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/text/utf8.h"
#include "framework/net/model/http_headers.h"
#include "framework/net/model/http_request.h"
#include "framework/net/model/streams.h"
#include "framework/net/winhttp/winhttp_sync_message_handler.h"

#include <limits>
#include <stdexcept>
#include <string>

namespace zel::support_fwk {

net::ip_address get_external_ip(const std::wstring& host) {
    const auto body = net::SimpleBufOutputStream::create();
    const auto request = net::HttpRequest::makeGet(net::Url("http://" + utf16_to_utf8(host) + "/raw"),
                                                   net::HttpHeaders::create(), net::HttpHeaders::create(), body,
                                                   nullptr);
    net::WinHttpSyncMessageHandler handler;
    net::HttpResponse response;
    handler.Perform(response, request, nullptr);
    const std::vector<uint8_t>& bytes = *body->buffer;
    if (bytes.size() >= std::numeric_limits<uint32_t>::max()) {
        throw std::length_error("The external address answer is too large");
    }
    const std::string text(bytes.begin(), bytes.end());
    const net::ip_address address(text.c_str());
    if (address.family == net::ip_address::family_none) {
        throw exceptions::error(ERROR_INVALID_DATA, "The external address service answered no address");
    }
    return address;
}

} // namespace zel::support_fwk
