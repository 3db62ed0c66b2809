// script_actions.h: the action bodies the collection script runs.
//
// The actions that have landed run here; the rest still answer through the pending stand-ins,
// which report 120 (see collection_actions.h).
//
//   std::unique_ptr<zel::support_fwk::collection_actions> actions = zel::support_fwk::make_script_actions(report);
#pragma once
#include "support/collection/script/collection_actions.h"

#include <memory>

namespace zel::support_fwk {

std::unique_ptr<collection_actions> make_script_actions(error_report report);

} // namespace zel::support_fwk
