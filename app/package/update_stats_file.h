// update_stats_file.h: "EmUpdateStats.txt" in the open package.
//
// The report (support/collection/product/em_update_stats.h) is written into the package's
// temporary folder, packed at the package's root without a private copy, and deleted. Package
// generation itself does not ask for it.
//
//   zel::app::generate_em_update_stats();
#pragma once
#include <cstdint>

namespace zel::app {

// add_file_to_package's result; 2 when no file was written (Winsock could not be started), 21
// while no package is open.
uint32_t generate_em_update_stats();

} // namespace zel::app
