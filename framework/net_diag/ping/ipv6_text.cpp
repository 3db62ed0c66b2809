// ipv6_text.cpp: see ipv6_text.h. The address model prints IPv6 by the same rules.
#include "framework/net_diag/ping/ipv6_text.h"

#include "framework/net_diag/resolve/socket_address.h"

#include <cwchar>

namespace zel::net_diag {

void ipv6_to_text(const uint8_t (&bytes)[16], wchar_t (&text)[ipv6_text_capacity]) {
    const std::string printed = ipv6_address(bytes).to_string();
    text[0] = L'\0';
    if (printed.size() < ipv6_text_capacity) {
        // The text is ASCII only.
        for (size_t i = 0; i <= printed.size(); ++i) {
            text[i] = static_cast<wchar_t>(printed.c_str()[i]);
        }
    }
}

} // namespace zel::net_diag
