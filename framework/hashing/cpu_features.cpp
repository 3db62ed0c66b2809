/*
 * Supplies the feature word as the constant 0, no bit set.
 */
#include "framework/hashing/cpu_features.h"

namespace zel::crypto {

uint64_t probe_features() {
    return 0;
}

} // namespace zel::crypto
