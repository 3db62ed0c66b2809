// http_exceptions.cpp: the HTTP layer's exceptions (see http_exceptions.h).
#include "framework/net/model/http_exceptions.h"

#include "framework/core/text/utf8.h"

#include <windows.h>

namespace zel::net {

namespace {

// Builds the texts of the HTTP layer's exceptions from a step's message, an error code and the
// system's description of that code. The description is looked up in winhttp.dll's message table
// when that module is loaded, then in the system table, and is trimmed before use.
std::wstring format_message(DWORD flags, HMODULE module, uint32_t code) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(flags | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        module, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text;
    if (length != 0 && buffer != nullptr) {
        text.assign(buffer, length);
    }
    // The system allocated the buffer with LocalAlloc; after a failure it is still null, which
    // LocalFree accepts.
    LocalFree(buffer);
    return text;
}

std::string winhttp_exception_text(const std::wstring& message, uint32_t code) {
    std::wstring text = message.empty() ? L"WinHTTP failed." : message;
    if (code != 0) {
        text += L" WinHTTP error code: " + std::to_wstring(code) + L". " + winhttp_error_description(code);
    }
    return utf16_to_utf8(text);
}

} // namespace

CertificatePinningFailed::CertificatePinningFailed(int32_t code)
    : exceptions::error(code == 0 ? certificate_rejected_code : code, "Server certificate pinning failed.") {}

// The base class takes a signed code, so the unsigned original is kept beside it.
WinHttpException::WinHttpException(const std::wstring& message, uint32_t code)
    : exceptions::error(static_cast<int32_t>(code), winhttp_exception_text(message, code)), winhttp_code_(code) {}

std::wstring winhttp_error_description(uint32_t code) {
    // The WinHTTP codes live in winhttp.dll's message table; without the module loaded the
    // system table is asked for both.
    const HMODULE winhttp = GetModuleHandleW(L"winhttp.dll");
    std::wstring text = format_message(winhttp ? FORMAT_MESSAGE_FROM_HMODULE : FORMAT_MESSAGE_FROM_SYSTEM, winhttp, code);
    if (text.empty()) {
        text = format_message(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code);
    }
    if (text.empty()) {
        return L"Unknown error";
    }
    // Message texts usually end in a line break. A text of nothing but blanks gives npos, is
    // erased from 0 and becomes "Unknown error".
    const size_t end = text.find_last_not_of(L" \n\t\r");
    text.erase(end == std::wstring::npos ? 0 : end + 1);
    return text.empty() ? L"Unknown error" : text;
}

} // namespace zel::net
