// duplicate_wide_string.cpp: copies of wide texts in C runtime memory (see duplicate_wide_string.h).
#include "support/collection/report/duplicate_wide_string.h"

#include <cstring>
#include <cwchar>

HRESULT duplicate_wide_string(crt_wide_string& out, const wchar_t* text) noexcept {
    if (text == nullptr) {
        return E_INVALIDARG;
    }
    const size_t size = (std::wcslen(text) + 1) * sizeof(wchar_t);
    out.reset(static_cast<wchar_t*>(std::malloc(size)));
    if (!out) {
        return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    }
    std::memcpy(out.get(), text, size);
    return S_OK;
}
