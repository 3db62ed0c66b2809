// ntp_time_module.h: the network clock, the module "ntp_time.dll" (at-exit priority 201013).
//
// The module asks the NTP servers of the setting avdef://config/common/NtpHostNames, takes the
// answer that agrees best with the others and from then on tells the time as that answer plus
// the steady time elapsed since, independent of the computer's clock setting. It synchronises
// on the first get_time(true), on request, and by itself once the connectivity level turns 500
// while it has never synchronised; each synchronisation from servers raises the event
// "app.utils.ntpTime.updated". The setting "" or "none" makes the computer's own clock count.
// Failures are zel::exceptions::error: 1398 no (trusted) network time, 5035 no connectivity,
// 1901 no host named, 1168 no settings module loaded, the client's codes for the last host.
//
//   const int64_t now = zel::ntp_time::get_ntp_time_module()->get_time(true);  // 100 ns since 1970
#pragma once
#include "framework/core/modules/module_bases.h"
#include "framework/core/modules/module_table.h"

#include <cstdint>
#include <memory>

namespace zel::ntp_time {

inline constexpr uint32_t ntp_time_module_priority = 201013;
inline constexpr const char* ntp_time_updated_event = "app.utils.ntpTime.updated";

class INtpTimeModule : public virtual mi::IModule {
public:
    // The network time now, in 100 ns units since 1970-01-01 UTC. Before any synchronisation:
    // synchronises first when asked to (or waits for the one that runs and shares its outcome),
    // else fails with 1398.
    virtual int64_t get_time(bool synchronize_if_needed) = 0;
    // get_time in whole seconds.
    virtual int64_t get_time_seconds(bool synchronize_if_needed) = 0;
    // Starts a synchronisation unless one runs. Not asynchronous: waits for the running one and
    // throws the failure of the one it started itself.
    virtual void synchronize(bool asynchronous) = 0;
};

// The module, brought up on first use.
std::shared_ptr<INtpTimeModule> get_ntp_time_module();

} // namespace zel::ntp_time
