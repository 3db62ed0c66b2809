// lifetime_errors.cpp: the errors of process-wide lifetime objects (see lifetime_errors.h).
#include "framework/core/lifetime/lifetime_errors.h"

namespace zel::lifetime {

[[gnu::noinline]] object_creation_error::object_creation_error()
    : error(__builtin_return_address(0), exceptions::no_code, "Object creation failed") {}

[[gnu::noinline]] object_already_destroyed::object_already_destroyed()
    : error(__builtin_return_address(0), exceptions::no_code, "Object was already destroyed") {}

} // namespace zel::lifetime
