// local_port_probe.h: whether one of the product's local ports accepts a TCP connection, for
// "EmUpdateStats.txt".
//
// Winsock must be started. The probe binds to any address and port 0, connects to 127.0.0.1 on
// the port (blocking, with the system's own time-out) and closes at once; the step that fails
// leaves its Winsock code in "Errors" as "socket-<port>", "bind-<port>" or "connect-<port>".
//
//   const bool listening = zel::support::probe_local_port(report, 18821);
#pragma once
#include "support/collection/product/stats_file.h"

#include <cstdint>

namespace zel::support {

bool probe_local_port(const stats_report& report, uint16_t port);

} // namespace zel::support
