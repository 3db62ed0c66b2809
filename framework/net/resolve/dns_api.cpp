// dns_api.cpp: see dns_api.h.
#include "framework/net/resolve/dns_api.h"

namespace zel::net {

namespace {

template <class Function>
Function look_up(HMODULE module, const char* name) {
    // A missing module and a missing export both give null, which dns_query tests to choose the
    // synchronous path.
    return module ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

dns_api make_system_api() {
    dns_api api{};
    api.query_w = reinterpret_cast<decltype(api.query_w)>(&DnsQuery_W);
    api.free = &DnsFree;
    // This takes no reference on the module, so there is no handle to release.
    const HMODULE module = GetModuleHandleW(L"dnsapi.dll");
    api.query_ex = look_up<decltype(api.query_ex)>(module, "DnsQueryEx");
    api.cancel = look_up<decltype(api.cancel)>(module, "DnsCancelQuery");
    return api;
}

} // namespace

// The table is built on the first call, and the language makes that initialisation thread-safe.
const dns_api& system_dns_api() {
    static const dns_api api = make_system_api();
    return api;
}

} // namespace zel::net
