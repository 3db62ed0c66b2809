// process_owner.cpp: the account a process runs as (see process_owner.h).
#include "framework/core/processes/process_owner.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/processes/processes.h"

namespace zel::sys {

namespace {

// Turns a process id into owner text: the process token gives a SID, the SID is named through
// account_names, and the name is formatted. The helpers throw on system errors, while
// get_process_owner turns those errors into an empty string. account_names remembers successes and
// failures alike, so one instance passed to many calls asks once per SID.
[[noreturn]] void throw_last_error(const char* message) {
    throw exceptions::error(static_cast<int32_t>(GetLastError()), message);
}

std::vector<unsigned char> read_token_user(HANDLE token) {
    DWORD size = 0;
    if (!GetTokenInformation(token, TokenUser, nullptr, 0, &size) && GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
        throw_last_error("Unable to get the needed size for TOKEN_USER by GetTokenInformation()");
    }
    std::vector<unsigned char> buffer(size);
    if (!GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
        throw_last_error("Unable to get the TOKEN_USER");
    }
    return buffer;
}

// The SID lies inside the buffer, so the result is valid only while token_user lives and is not
// resized.
PSID user_sid(const std::vector<unsigned char>& token_user) {
    return reinterpret_cast<const TOKEN_USER*>(token_user.data())->User.Sid;
}

std::wstring owner_text(const account_name& account) { return L"\\\\" + account.second + L"\\" + account.first; }

} // namespace

account_name lookup_account(PSID sid) {
    DWORD user_length = 0;
    DWORD domain_length = 0;
    SID_NAME_USE use = SidTypeUnknown;
    // With no buffers the call fails with ERROR_INSUFFICIENT_BUFFER and reports both lengths,
    // terminating NUL included: 5 for a user name of four characters, cut back to 4 after the
    // second call.
    if (!LookupAccountSidW(nullptr, sid, nullptr, &user_length, nullptr, &domain_length, &use) &&
        GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
        throw_last_error("Unable to get the user name and domain lengths by LookupAccountSid().");
    }
    std::wstring user(user_length, L'\0');
    std::wstring domain(domain_length, L'\0');
    if (!LookupAccountSidW(nullptr, sid, user.data(), &user_length, domain.data(), &domain_length, &use)) {
        throw_last_error("Unable to get the user name and the domain by LookupAccountSid().");
    }
    // On success the lengths no longer count the terminating NUL.
    user.resize(user_length);
    domain.resize(domain_length);
    return {user, domain};
}

// The temporary buffer lives until the end of the full expression, so the SID stays valid
// throughout the lookup.
account_name get_token_user(HANDLE token) { return lookup_account(user_sid(read_token_user(token))); }

account_names::account_names(lookup look_up) : look_up_(std::move(look_up)) {}

const std::optional<account_name>& account_names::of(PSID sid) {
    const auto* bytes = static_cast<const unsigned char*>(sid);
    // The key is a copy of the SID's bytes, since the same account arrives at a different address
    // with each token buffer.
    std::vector<unsigned char> key(bytes, bytes + GetLengthSid(sid));
    const auto known = named_.find(key);
    if (known != named_.end()) {
        return known->second;
    }
    std::optional<account_name> named;
    try {
        named = look_up_(sid);
    } catch (const exceptions::error&) {
        // Not named now, not named later in the same listing.
    }
    // The reference stays valid when later accounts are added, because a map does not move its
    // elements.
    return named_.emplace(std::move(key), std::move(named)).first->second;
}

std::wstring get_process_owner(DWORD process_id) {
    account_names names;
    return get_process_owner(process_id, names);
}

std::wstring get_process_owner(DWORD process_id, account_names& names) {
    try {
        const win::unique_handle token = open_process_token(process_id);
        // The token buffer is gone after this statement, but account refers to the entry inside
        // names and not to the buffer.
        const std::optional<account_name>& account = names.of(user_sid(read_token_user(token.get())));
        return account ? owner_text(*account) : std::wstring();
    } catch (const exceptions::error&) {
        return {};
    }
}

} // namespace zel::sys
