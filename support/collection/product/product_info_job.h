// product_info_job.h: the "Velmora info" folder of the report tree, with the installed
// product's "Edition".
//
// The edition's display name comes from the application's edition table, a higher layer: the
// application installs its namer once; until then the name is empty.
//
//   zel::support_fwk::set_edition_namer(&app_edition_name);
//   zel::support_fwk::velmoraInfo(item_folder);
#pragma once
#include "support/collection/report/report_node.h"

#include <cstdint>
#include <string>

namespace zel::support_fwk {

using edition_namer = std::wstring (*)(int32_t edition_id);

// Installs the namer (null removes it). Callable from any thread.
void set_edition_namer(edition_namer namer) noexcept;

// The installed namer's name for the id; empty without a namer.
std::wstring edition_name(int32_t edition_id);

// Appends "Velmora info" with the leaf "Edition" (the display name of a freshly loaded
// product-state record's edition) and sets the folder's STATUS to 0. Nothing is added when the
// new folder cannot be allocated; a record that cannot be loaded leaves its error's code as the
// folder's STATUS.
void velmoraInfo(cNode* folder);

} // namespace zel::support_fwk
