// process_owner.h: the account a process runs as.
//
//   std::wstring owner = zel::sys::get_process_owner(GetCurrentProcessId()); // "\\DOMAIN\user"
//   auto [user, domain] = zel::sys::get_token_user(token.get());
#pragma once
#include <string>
#include <utility>

#include <windows.h>

namespace zel::sys {

// The token's user as (user name, domain). Throws zel::exceptions::error with the last error
// when the token or the account cannot be read.
std::pair<std::wstring, std::wstring> get_token_user(HANDLE token);

// Two backslashes, the domain, one backslash and the user name; empty when the process, its
// token or its account cannot be read (nothing is thrown or logged).
std::wstring get_process_owner(DWORD process_id);

} // namespace zel::sys
