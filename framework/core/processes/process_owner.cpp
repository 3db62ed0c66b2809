// process_owner.cpp: the account a process runs as (see process_owner.h).
#include "framework/core/processes/process_owner.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/processes/processes.h"

#include <vector>

namespace zel::sys {

namespace {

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

} // namespace

std::pair<std::wstring, std::wstring> get_token_user(HANDLE token) {
    const std::vector<unsigned char> buffer = read_token_user(token);
    PSID sid = reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid;
    DWORD user_length = 0;
    DWORD domain_length = 0;
    SID_NAME_USE use = SidTypeUnknown;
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

std::wstring get_process_owner(DWORD process_id) {
    try {
        const win::unique_handle token = open_process_token(process_id);
        const auto [user, domain] = get_token_user(token.get());
        return L"\\\\" + domain + L"\\" + user;
    } catch (const exceptions::error&) {
        return {};
    }
}

} // namespace zel::sys
