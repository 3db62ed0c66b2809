// responder_host.cpp: see responder_host.h.
#include "framework/net_diag/packet_responder/responder_host.h"

#include <mutex>

namespace zel::net_diag {

namespace {

// Never destroyed: a network test may still read the host while the process exits.
struct host_slot {
    std::mutex mutex;
    std::wstring host;
};

host_slot& slot() {
    static host_slot* const instance = new host_slot;
    return *instance;
}

} // namespace

std::wstring packet_responder_host() {
    const std::lock_guard lock(slot().mutex);
    return slot().host;
}

void set_packet_responder_host(std::wstring host) {
    const std::lock_guard lock(slot().mutex);
    slot().host = std::move(host);
}

} // namespace zel::net_diag
