// bounded_listing.cpp: see bounded_listing.h.
#include "support/collection/bounded_listing.h"

#include "support/collection/log/support_log.h"

#include "framework/core/exceptions/exceptions.h"

#include <string>

#include <windows.h>

namespace zel::support_fwk {

void listing_ran_out(const listing_kind& kind, std::chrono::milliseconds bound) {
    const unsigned seconds = tasklib::whole_seconds(bound);
    support_log("%s did not answer within %u s: %s is not known", kind.source, seconds, kind.what);
    throw exceptions::error(ERROR_TIMEOUT,
                            std::string(kind.source) + " did not answer within " + std::to_string(seconds) + " s");
}

} // namespace zel::support_fwk
