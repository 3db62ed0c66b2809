// upload_time.h: recording when a package was last uploaded, in the product's own settings
// ("BetaSupportLastUpload"), so that the next package in beta mode adds only newer dumps.
//
//   zel::app::record_upload_time(*zel::support_fwk::AvSettings::instance());
#pragma once
#include "support/collection/av_settings.h"

namespace zel::app {

// Stores the current UTC time as a FILETIME count in the settings; a store that cannot be
// written (or none found) is logged in "support.log" with its code.
void record_upload_time(const support_fwk::AvSettings& settings);

} // namespace zel::app
