// stand_in_address.h: the address of the stand-in service's plain HTTP port, which the service
// checks (submission_service_check and its kind) give the tests that need it.
//
//   const std::wstring base = stand_in_http_base();
//   if (base.empty()) GTEST_SKIP() << "no stand-in service (run through submission_service_check)";
#pragma once
#include <cstdlib>
#include <cstring>
#include <string>

namespace submission_test {

// "http://127.0.0.1:PORT", or empty when the test runs without the stand-in.
inline std::wstring stand_in_http_base() {
    const char* port = std::getenv("CASELOOM_TEST_HTTP_PORT");
    return port == nullptr ? std::wstring() : L"http://127.0.0.1:" + std::wstring(port, port + std::strlen(port));
}

} // namespace submission_test
