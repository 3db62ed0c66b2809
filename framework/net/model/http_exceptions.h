// http_exceptions.h: the failures of the HTTP layer besides the back ends' own.
//
// CertificatePinningFailed: the server certificate was missing or refused by the handler's
// certificate check (code 12045 unless another was recorded). WinHttpException: a failed
// WinHTTP call; its text is the step's message, the code and WinHTTP's description of it:
//   "WinHttpSendRequest failed. WinHTTP error code: 12029. <description>"
//
//   throw zel::net::WinHttpException(L"WinHttpOpen failed.", GetLastError());
#pragma once
#include "framework/core/exceptions/exceptions.h"

#include <cstdint>
#include <string>

namespace zel::net {

inline constexpr int32_t certificate_rejected_code = 12045; // ERROR_INTERNET_INVALID_CA

class CertificatePinningFailed : public exceptions::error {
public:
    // A code of 0 becomes 12045.
    explicit CertificatePinningFailed(int32_t code = 0);
};

class WinHttpException : public exceptions::error {
public:
    WinHttpException(const std::wstring& message, uint32_t code);

    uint32_t winhttp_code() const noexcept { return winhttp_code_; }

private:
    uint32_t winhttp_code_;
};

// The system's description of a WinHTTP or Win32 code, trailing blanks and line ends cut;
// "Unknown error" when there is none.
std::wstring winhttp_error_description(uint32_t code);

} // namespace zel::net
