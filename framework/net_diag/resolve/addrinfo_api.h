// addrinfo_api.h: the system calls the host resolver makes, as a table tests can replace.
//
// GetAddrInfoExCancel (Windows 8 on) is looked up at run time; the asynchronous form of
// GetAddrInfoExW (time-out, overlapped record, completion routine) is used only when the system
// is Windows 8 or later, since only from then on does it honour those arguments.
#pragma once
#include <winsock2.h>
#include <ws2tcpip.h>

namespace zel::net_diag {

struct addrinfo_api {
    using get_addr_info_fn = int(WSAAPI*)(PCWSTR name, PCWSTR service, DWORD name_space, LPGUID provider,
                                          const ADDRINFOEXW* hints, PADDRINFOEXW* result, timeval* timeout,
                                          LPOVERLAPPED overlapped, LPLOOKUPSERVICE_COMPLETION_ROUTINE routine,
                                          LPHANDLE cancel_handle);
    using cancel_fn = int(WSAAPI*)(LPHANDLE cancel_handle);
    using free_addr_info_fn = void(WSAAPI*)(PADDRINFOEXW list);

    get_addr_info_fn get_addr_info = nullptr;
    cancel_fn cancel = nullptr; // null where the system has none
    free_addr_info_fn free_addr_info = nullptr;
    bool asynchronous = false;

    // The system's functions; asynchronous from Windows 8 on.
    static addrinfo_api system();
};

// The completion routine GetAddrInfoExW calls for an asynchronous query.
using addrinfo_completion_routine = void(CALLBACK*)(DWORD error, DWORD bytes, LPWSAOVERLAPPED overlapped);

} // namespace zel::net_diag
