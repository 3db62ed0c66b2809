// context_download.cpp: see context_download.h.
#include "framework/net/curl/http_client.h" // first: libcurl brings Windows Sockets

#include "framework/net_diag/packet_responder/context_download.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/exceptions/format.h"
#include "framework/core/log/logging_base.h"
#include "framework/core/text/utf8.h"
#include "framework/gpb/packet_responder/PacketResponder.pb.h"
#include "framework/net_diag/net_diag_log.h"
#include "framework/net_diag/packet_responder/responder_host.h"
#include "framework/net_diag/packet_responder/test_config_parser.h"

#include <json/value.h>

namespace zel::net_diag {

namespace {

// Fetches the tests of one context in two layers: attempt sends the request and parses the answer,
// letting exceptions through, while run turns them into result codes and log lines. The object
// holds no state besides its logging base, so nothing carries over between downloads.
class downloader : private log::logging_base {
public:
    downloader() : logging_base(net_diag_tag) {}

    context_download run(const std::wstring& host, const std::wstring& context,
                         const std::shared_ptr<tasklib::cancellation_ifc>& cancellation) {
        try {
            return attempt(host, context, cancellation);
        } catch (const exceptions::error& e) {
            // The code is kept as thrown: invalid base64 in a chunk, for example, leaves
            // decode_chunk as an error with code 13 and comes out of here as result 13 with empty
            // tests.
            auto line = log(log::level::error);
            line.set_exception(&e);
            line << "zel exception caught during download of packet-responder configurations. Will try again later.";
            line.flush();
            return {{e.code(), utf8_to_utf16(e.what())}, {}};
        } catch (const Json::Exception& e) {
            // Json::Exception derives from std::exception, so this handler has to precede the
            // general one; behind it, a port given as the text "abc", which asUInt refuses, would
            // end as 1359 instead of 13.
            log(log::level::error) << "JSON exception caught during download of packet-responder configurations. "
                                      "Configuration contains error or our parsing is bugged, '"
                                   << e.what() << "'";
            return {{13, L"Downloaded data are invalid"}, {}};
        } catch (const std::exception& e) {
            log(log::level::error)
                << "STL exception caught during download of packet-responder configurations. Internal error. '"
                << e.what() << "'";
            return {{1359, L"Unexpected internal error occurred during configuration download"}, {}};
        }
    }

private:
    context_download attempt(const std::wstring& host, const std::wstring& context,
                             const std::shared_ptr<tasklib::cancellation_ifc>& cancellation) {
        auto headers = net::HttpHeaders::create();
        headers->add("Vexa-Version", "0");
        headers->add("Vexa-Header-Content-Type", "application/json");
        com::velmora::packetresponder::proto::DownloadContextRequest request;
        request.set_context(utf16_to_utf8(context));
        const std::string body = request.SerializeAsString();
        // The context travels in the message body, so its characters need no escaping in the URL.
        const net::Url url(utf16_to_utf8(L"https://" + host + L":" + packet_responder_port + L"/v1/context"));

        const net::PostResult answer = net::HttpClient::post(url, body, nullptr, headers, cancellation);
        log(log::level::info) << zel::format("Result code from packet-responder: %d", answer.status);
        // 200 and 299 pass, 199 and 300 do not; the body of a refused answer is not parsed.
        if (answer.status < 200 || answer.status > 299) {
            return {{1168, L"Downloading config context " + context + L"failed with status code " +
                               std::to_wstring(answer.status)},
                    {}};
        }
        // The empty first member means code 0. It is returned only if the whole body parses, since
        // one bad test throws and drops the others with it.
        return {{}, parse_context_response(answer.body->container)};
    }
};

} // namespace

context_download download_context(const std::wstring& host, const std::wstring& context,
                                  const std::shared_ptr<tasklib::cancellation_ifc>& cancellation) {
    return downloader().run(host, context, cancellation);
}

} // namespace zel::net_diag
