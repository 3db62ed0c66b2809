// responder_standin.cpp: see responder_standin.h.
#include "framework/net/curl/curl_message_handler.h" // first: libcurl brings Windows Sockets

#include "framework/net_diag/tests/packet_responder/responder_standin.h"

#include "framework/net/tests/standin_client.h"

#include <json/reader.h>

#include <cstdlib>

namespace zel::net_diag::test_support {

namespace {

std::string control_url(const std::string& path) {
    const char* description = std::getenv("CASELOOM_PACKET_RESPONDER_STANDIN");
    const std::string prefix = "control=";
    const std::string text = description == nullptr ? "" : description;
    return "http://127.0.0.1:" + (text.rfind(prefix, 0) == 0 ? text.substr(prefix.size()) : "0") + path;
}

net::test_support::exchange control_get(const std::string& path) {
    net::CurlMessageHandler handler;
    return net::test_support::perform(handler, net::http_method::get, control_url(path));
}

Json::Value downloads() {
    Json::Value list;
    Json::Reader().parse(control_get("/log").body, list);
    return list;
}

} // namespace

bool responder_standin_running() {
    return std::getenv("CASELOOM_PACKET_RESPONDER_STANDIN") != nullptr;
}

int event_count(const std::string& event) {
    return std::atoi(control_get("/count?event=" + event).body.c_str());
}

bool await_event(const std::string& event, int count) {
    // The stand-in answers each wait within 10 s; a loaded machine may need a few of them.
    for (int attempt = 0; attempt < 6; ++attempt) {
        try {
            if (control_get("/await?event=" + event + "&count=" + std::to_string(count)).response.status == 200) {
                return true;
            }
        } catch (const std::exception&) {
            return false; // the stand-in is gone
        }
    }
    return false;
}

Json::Value last_download(const std::string& host) {
    Json::Value last;
    for (const Json::Value& download : downloads()) {
        if (download["host"].asString() == host) {
            last = download;
        }
    }
    return last;
}

} // namespace zel::net_diag::test_support
