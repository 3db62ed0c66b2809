// environment_errors.cpp: platform translation errors (see environment_errors.h).
#include "framework/core/system/environment_errors.h"

#include <winerror.h>

namespace zel::environment {

// Out of line, so that the recorded return address names the code that builds the error.
[[gnu::noinline]] architecture_error::architecture_error(uint16_t architecture)
    : error(__builtin_return_address(0), exceptions::no_code,
            zel::format("Unable to translate architecture name (%d)!", int{architecture})) {}

[[gnu::noinline]] platform_error::platform_error(platform value)
    : error(__builtin_return_address(0), exceptions::no_code,
            zel::format("Unable to translate platform name (%d)!", static_cast<int32_t>(value))) {}

[[gnu::noinline]] image_machine_error::image_machine_error(uint16_t machine)
    : error(__builtin_return_address(0), ERROR_UNSUPPORTED_TYPE,
            zel::format("Unable to convert image machine (%d) to platform enumeration!", int{machine})) {}

} // namespace zel::environment
