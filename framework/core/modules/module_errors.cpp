// module_errors.cpp: failures of bringing a module's library up.
#include "framework/core/modules/module_errors.h"

#include <string>

namespace zel::mi {

[[gnu::noinline]] load_dll_imports_failed::load_dll_imports_failed()
    : error(__builtin_return_address(0), exceptions::no_code, "Could not load dll imports") {}

} // namespace zel::mi

namespace zel::exceptions {

[[gnu::noinline]] delay_load_failed::delay_load_failed(const char* module_file_name)
    : error(__builtin_return_address(0), no_code,
            std::string("Could not load ") + (module_file_name != nullptr ? module_file_name : "module")) {}

} // namespace zel::exceptions
