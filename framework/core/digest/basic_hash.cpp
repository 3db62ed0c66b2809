// basic_hash.cpp: the hash object base (see basic_hash.h).
#include "framework/core/digest/basic_hash.h"

#include "framework/hashing/crypto_context.h"

namespace zel::root::detail {

basic_hash::basic_hash() {
    // Normally done by the static initialisation already; once-only and thread-safe either way.
    crypto::ensure_context();
}

} // namespace zel::root::detail
