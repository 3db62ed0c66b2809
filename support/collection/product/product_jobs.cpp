// product_jobs.cpp: the dispatch of the product's jobs (see product_jobs.h).
#include "support/collection/product/product_jobs.h"

#include "support/collection/av_settings.h"
#include "support/collection/product/micro_updates.h"
#include "support/collection/product/product_dumps.h"
#include "support/collection/product/product_info_job.h"
#include "support/collection/script/script_environment.h"

namespace zel::support_fwk {

namespace {

// Routes the collection script's product jobs to the functions that carry them out. The dump job
// needs two inputs gathered first: the time of the last upload from the settings and the data
// folder from the script's environment. The returned bool says whether the job was recognised, not
// whether it succeeded.
void pack_product_dumps(bool beta_mode) {
    const uint64_t last_upload = last_upload_from_text(AvSettings::instance()->get_beta_support_last_upload());
    velmoraDump(Environment::instance()->expandPath(L"%ZelDataDirectory%").text, last_upload, beta_mode);
}

} // namespace

bool run_product_job(custom_job job, cNode* folder, bool beta_mode) {
    switch (job) {
    case custom_job::velmoraDump:
        pack_product_dumps(beta_mode);
        return true;
    case custom_job::velmoraMicroupdates:
        GetVelmoraMicroupdates();
        return true;
    case custom_job::velmoraInfo:
        // Of the three jobs this one alone writes to the report folder, and it does nothing when
        // that is null.
        velmoraInfo(folder);
        return true;
    default:
        return false;
    }
}

} // namespace zel::support_fwk
