// environment_errors.h: errors of translating processor platforms and architectures.
//
// All three are recoverable zel::exceptions::error values with fixed texts:
//  - architecture_error: a processor-architecture value (16-bit) that has no platform, for
//    callers translating architecture values of their own (code -1);
//  - platform_error: a platform code outside 1-5 (code -1);
//  - image_machine_error: a PE machine value that names no platform (code 1630,
//    ERROR_UNSUPPORTED_TYPE).
//
//   throw zel::environment::image_machine_error(machine);
#pragma once
#include "framework/core/exceptions/exceptions.h"
#include "framework/core/system/os_platform.h"

#include <cstdint>

namespace zel::environment {

class architecture_error : public exceptions::error {
public:
    explicit architecture_error(uint16_t architecture);
};

class platform_error : public exceptions::error {
public:
    explicit platform_error(platform value);
};

class image_machine_error : public exceptions::error {
public:
    explicit image_machine_error(uint16_t machine);
};

} // namespace zel::environment
