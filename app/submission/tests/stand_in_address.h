// stand_in_address.h: the addresses of the stand-in service's plain HTTP ports, which the service
// checks (submission_service_check and its kind) give the tests that need them.
//
//   const std::wstring base = stand_in_http_base();
//   if (base.empty()) GTEST_SKIP() << "no stand-in service (run through submission_service_check)";
#pragma once
#include <cstdlib>
#include <cstring>
#include <string>

namespace submission_test {

// "http://127.0.0.1:PORT" of the port the variable names, or empty when it is not set.
inline std::wstring stand_in_base(const char* variable) {
    const char* port = std::getenv(variable);
    return port == nullptr ? std::wstring() : L"http://127.0.0.1:" + std::wstring(port, port + std::strlen(port));
}

// The plain HTTP port, or empty when the test runs without the stand-in.
inline std::wstring stand_in_http_base() {
    return stand_in_base("CASELOOM_TEST_HTTP_PORT");
}

// The captive portal's port (every GET answered with a 302 to itself), or empty.
inline std::wstring stand_in_portal_base() {
    return stand_in_base("CASELOOM_TEST_PORTAL_PORT");
}

} // namespace submission_test
