// winhttp_handle.h: the owner of a WinHTTP handle (session, connection or request).
//
//   zel::net::winhttp_handle session(WinHttpOpen(...));
//   if (!session) throw zel::net::WinHttpException(L"WinHttpOpen failed.", GetLastError());
#pragma once
#include "framework/core/handles/basic_unique_handle.h"

#include <windows.h>
#include <winhttp.h>

namespace zel::net {

struct winhttp_handle_traits {
    using handle_type = HINTERNET;
    static handle_type empty() noexcept { return nullptr; }
    static void close(handle_type handle) noexcept { WinHttpCloseHandle(handle); }
};

using winhttp_handle = win::basic_unique_handle<winhttp_handle_traits>;

} // namespace zel::net
