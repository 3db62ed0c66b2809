#include "app/zip/package_progress.h"

namespace zel::zip {

PackageProgress& package_progress() {
    // Never destroyed: a package thread may still poll it while the process exits.
    static PackageProgress* const pair = new PackageProgress;
    return *pair;
}

} // namespace zel::zip
