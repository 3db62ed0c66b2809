// responder_standin.cpp: see responder_standin.h.
#include "framework/net/curl/curl_message_handler.h" // first: libcurl brings Windows Sockets

#include "framework/net_diag/tests/packet_responder/responder_standin.h"

#include "framework/net/tests/standin_client.h"
#include "framework/net/tests/trusted_root_environment.h"
#include "testing/hang_bound.h"

#include <json/reader.h>

#include <cstdlib>

namespace zel::net_diag::test_support {

namespace {

// An item of the stand-in's description "control=PORT;ca=PATH"; empty when it is not there.
std::string standin_item(const std::string& name) {
    const char* description = std::getenv("CASELOOM_PACKET_RESPONDER_STANDIN");
    const std::string text = description == nullptr ? "" : ";" + std::string(description) + ";";
    const std::string key = ";" + name + "=";
    const size_t start = text.find(key);
    if (start == std::string::npos) {
        return {};
    }
    const size_t value = start + key.size();
    return text.substr(value, text.find(';', value) - value);
}

std::string control_url(const std::string& path) {
    const std::string port = standin_item("control");
    return "http://127.0.0.1:" + (port.empty() ? "0" : port) + path;
}

// The downloads verify the service's certificate against the system's roots: the stand-in's CA
// is one while the tests run.
[[maybe_unused]] testing::Environment* const responder_root =
    net::test_support::trust_root_during_tests([] { return standin_item("ca"); });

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
    // The stand-in answers each wait within 10 s; a loaded machine may need several of them.
    const ULONGLONG give_up = GetTickCount64() + zel::test_support::hang_bound_ms(20000);
    while (GetTickCount64() < give_up) {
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
