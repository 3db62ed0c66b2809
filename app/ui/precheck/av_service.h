// av_service.h: the product's anti-virus service: is it running, and starting it when not.
//
// The service is named by its display name ("Velmora Antivirus"), as the product registers it;
// a service whose key name differs is opened under the key name the manager gives for it.
// A start waits while the service reports progress (its wait hint and checkpoint), and the
// pre-check waits for the whole start at most a given time: a start that takes longer goes on
// by itself, and nobody reads its result.
//
//   const zel::app::service_status status = zel::app::query_service(name);
//   if (status.error == 0 && !status.running) {
//       const zel::app::service_start start = zel::app::start_service_within(name, 60000);
//   }
#pragma once
#include <cstdint>
#include <string>
#include <windows.h>

namespace zel::app {

struct service_status {
    uint32_t error = 0;  // of the failing call; then running says nothing
    bool running = false;
};

struct service_start {
    bool timed_out = false;
    uint32_t result = 0;  // 0 started; else the Win32 code (the service's own exit code included)
};

service_status query_service(const std::wstring& name);

// The classic start-and-wait: a service still stopping is waited for, a stopped one started and
// waited for while it reports progress. 1460 when a stop makes no progress within its wait hint.
uint32_t start_service_and_wait(const std::wstring& name);

// start_service_and_wait on a thread of its own, waited for at most timeout_ms.
service_start start_service_within(const std::wstring& name, DWORD timeout_ms);

} // namespace zel::app
