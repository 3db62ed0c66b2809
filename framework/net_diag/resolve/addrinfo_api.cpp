// addrinfo_api.cpp: see addrinfo_api.h.
#include "framework/net_diag/resolve/addrinfo_api.h"

#include "framework/core/modules/optional_export.h"
#include "framework/core/system/os_version.h"

namespace zel::net_diag {

addrinfo_api addrinfo_api::system() {
    static const win::optional_export<cancel_fn> cancel(L"ws2_32", "GetAddrInfoExCancel");
    addrinfo_api api;
    // The header declares the completion routine as a plain pointer; the types agree otherwise.
    api.get_addr_info = reinterpret_cast<get_addr_info_fn>(&GetAddrInfoExW);
    api.cancel = cancel.get();
    api.free_addr_info = &FreeAddrInfoExW;
    api.asynchronous = environment::is_windows8_or_later();
    return api;
}

} // namespace zel::net_diag
