// property_error.h: zel::exceptions::property_error, the error every settings operation throws.
//
// A zel::exceptions::error with a Win32-style code (87 bad argument, 4317 invalid path, 13
// unknown store type or location, -1 parse failure) and a message; it adds nothing, so callers
// that handle framework errors handle settings errors too.
//
//   throw zel::exceptions::property_error(4317, L"Path is not valid");
#pragma once
#include "framework/core/exceptions/exceptions.h"

namespace zel::exceptions {

class property_error : public error {
public:
    using error::error;
};

} // namespace zel::exceptions
