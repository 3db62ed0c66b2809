// http_message_handler.cpp: the handler base (see http_message_handler.h).
#include "framework/net/client/http_message_handler.h"

#include "framework/tasks/sync/global_lock.h"

namespace zel::net {

// Gives each handler settings objects of its own and lets a request work from pointers copied at
// its start.
HttpMessageHandler::HttpMessageHandler()
    : proxy_settings(std::make_shared<ProxySettings>()), http_settings(std::make_shared<HttpSettings>()) {}

// Only pointers are copied: replacing a member leaves a running request its old object, but edits
// inside that object still reach it.
HttpMessageHandler::snapshot HttpMessageHandler::take_snapshot() const {
    snapshot copies;
    copies.certificate_check = tasklib::copy_under_global_lock(certificate_check);
    copies.http_settings = tasklib::copy_under_global_lock(http_settings);
    copies.proxy_settings = tasklib::copy_under_global_lock(proxy_settings);
    return copies;
}

} // namespace zel::net
