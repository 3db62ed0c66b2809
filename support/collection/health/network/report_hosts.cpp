// report_hosts.cpp: the network reports' hosts (see report_hosts.h).
#include "support/collection/health/network/report_hosts.h"

#include <mutex>

namespace zel::support_fwk::health {

namespace {

// Keeps one process-wide set of report hosts behind a mutex; the setter replaces it whole and the
// getter returns a copy, so readers never see a half-written set.
std::mutex hosts_lock;

report_hosts& stored_hosts() {
    static report_hosts hosts;
    return hosts;
}

} // namespace

void set_report_hosts(report_hosts hosts) {
    const std::lock_guard lock(hosts_lock);
    stored_hosts() = std::move(hosts);
}

report_hosts get_report_hosts() {
    const std::lock_guard lock(hosts_lock);
    return stored_hosts();
}

} // namespace zel::support_fwk::health
