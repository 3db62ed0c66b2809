// script_actions.h: the action bodies the collection script runs: every action and job of the
// script's tables.
//
//   std::unique_ptr<zel::support_fwk::collection_actions> actions = zel::support_fwk::make_script_actions();
#pragma once
#include "support/collection/script/collection_actions.h"

#include <memory>

namespace zel::support_fwk {

std::unique_ptr<collection_actions> make_script_actions();

} // namespace zel::support_fwk
