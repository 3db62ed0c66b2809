// duplicate_wide_string.h: wide texts allocated with the C runtime, as the report tree keeps
// its titles, and the one function that copies them.
//
//   crt_wide_string title;
//   if (duplicate_wide_string(title, L"Network Status") != S_OK) ...   // title stays unset
#pragma once
#include <cstdlib>
#include <memory>

#include <windows.h>

struct crt_free {
    void operator()(void* memory) const noexcept { std::free(memory); }
};

using crt_wide_string = std::unique_ptr<wchar_t[], crt_free>;

// S_OK with a copy of text in out; E_INVALIDARG for a null text (out untouched);
// HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER) when no memory is left (out then null).
HRESULT duplicate_wide_string(crt_wide_string& out, const wchar_t* text) noexcept;
