// curl_message_handler.cpp: see curl_message_handler.h.
#include "framework/net/curl/curl_message_handler.h"

#include "framework/core/lifetime/critical_section.h"
#include "framework/tasks/sync/global_lock.h"

namespace zel::net {

// Runs one request on an easy handle taken from the hint, or on a new one, and passes the handle
// on in the response's hint. The shared settings are copied under the global lock and used after
// its release, so a slow transfer does not block other users of that lock.
void CurlMessageHandler::Perform(HttpResponse& response, const std::shared_ptr<HttpRequest>& request,
                                 const std::shared_ptr<HttpMessageHandlerHint>& hint) {
    CurlTransfer transfer;
    if (auto* curl_hint = dynamic_cast<CurlMessageHandlerHint*>(hint.get())) {
        // One handle serves one transfer at a time: the hint gives it up.
        const sync::critical_section_lock guard(tasklib::global_lock());
        transfer.handle = std::move(curl_hint->handle);
    }
    {
        const sync::critical_section_lock guard(tasklib::global_lock());
        transfer.proxy_settings = proxy_settings;
        transfer.http_settings = http_settings;
        transfer.certificate_check = certificate_check;
        transfer.before_perform = before_perform;
        transfer.after_perform = after_perform;
    }
    // Empty without a hint, or when an earlier call already took the handle out of it.
    if (!transfer.handle) {
        transfer.handle = CurlHandle::create();
    }
    const status_result result = PerformByCurl(transfer, *request);
    response.status = result.status;
    response.status_text = result.status_text;
    // Reached only on success: after an exception the handle is dropped.
    response.hint = std::make_shared<CurlMessageHandlerHint>(transfer.handle);
}

} // namespace zel::net
