// module_errors.h: failures of bringing a module's library up.
//
// load_dll_imports_failed: resolving a module file's imports raised a structured exception.
// delay_load_failed: a module file could not be loaded on demand; a handle's load() answers
// false for it. Every module is linked into the executable, so in practice neither occurs.
#pragma once
#include "framework/core/exceptions/exceptions.h"

namespace zel::mi {

class load_dll_imports_failed : public exceptions::error {
public:
    load_dll_imports_failed();
};

} // namespace zel::mi

namespace zel::exceptions {

class delay_load_failed : public error {
public:
    explicit delay_load_failed(const char* module_file_name);
};

} // namespace zel::exceptions
