// process_owner.h: the account a process runs as.
//
// Asking the local security authority for an account's name (LookupAccountSidW) is the slow part
// of listing processes: where 32-bit code is emulated, 35 ms a process for its two questions. A
// listing asks through one account_names, which asks once per account: most processes of a
// machine run as a handful of accounts.
//
//   std::wstring owner = zel::sys::get_process_owner(GetCurrentProcessId()); // "\\DOMAIN\user"
//   zel::sys::account_names names;                       // one per listing
//   for (DWORD id : ids) owners.push_back(zel::sys::get_process_owner(id, names));
//   auto [user, domain] = zel::sys::get_token_user(token.get());
#pragma once
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <windows.h>

namespace zel::sys {

// (user name, domain)
using account_name = std::pair<std::wstring, std::wstring>;

// The SID's account as (user name, domain). Throws zel::exceptions::error with the last error
// when the system cannot name it.
account_name lookup_account(PSID sid);

// The token's user as (user name, domain). Throws zel::exceptions::error with the last error
// when the token or the account cannot be read.
account_name get_token_user(HANDLE token);

// The accounts one listing has named, by SID; an account that could not be named is kept as
// such and not asked again. Not shared between threads.
class account_names {
public:
    // Names one SID or throws zel::exceptions::error; tests count the questions.
    using lookup = std::function<account_name(PSID sid)>;

    explicit account_names(lookup look_up = lookup_account);

    // The account, asked of look_up the first time the SID comes; none when it cannot be named.
    const std::optional<account_name>& of(PSID sid);

private:
    lookup look_up_;
    std::map<std::vector<unsigned char>, std::optional<account_name>> named_;
};

// Two backslashes, the domain, one backslash and the user name; empty when the process, its
// token or its account cannot be read (nothing is thrown or logged).
std::wstring get_process_owner(DWORD process_id);
// The same, naming the account through names.
std::wstring get_process_owner(DWORD process_id, account_names& names);

} // namespace zel::sys
