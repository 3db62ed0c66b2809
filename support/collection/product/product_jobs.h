// product_jobs.h: the custom jobs of the collection script that deal with the protected product
// itself: its dumps ("velmoraDump"), its micro-update list ("velmoraMicroupdates") and its
// edition ("velmoraInfo").
//
// The dump job takes the product's data folder from the script's "%ZelDataDirectory%", as the
// copies of the product's logs do, and the last beta upload from the product's settings.
//
//   if (!zel::support_fwk::run_product_job(job, folder, beta_mode)) { /* another job */ }
#pragma once
#include "support/collection/report/report_node.h"
#include "support/collection/script/collection_actions.h"

namespace zel::support_fwk {

// Runs the job when it is one of the product's; false for any other job.
bool run_product_job(custom_job job, cNode* folder, bool beta_mode);

} // namespace zel::support_fwk
