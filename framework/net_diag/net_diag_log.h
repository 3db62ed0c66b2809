// net_diag_log.h: the log tag of every network-diagnostics component.
#pragma once
#include "framework/core/log/log_tag.h"

namespace zel::net_diag {

inline constexpr log::tag net_diag_tag = log::make_tag("net_diag");

} // namespace zel::net_diag
