// settings_test_identity.cpp: see settings_test_identity.h.
#include "framework/settings/tests/settings_test_identity.h"

namespace zel::test_support {

void install_test_identity(const std::wstring& data_directory, const std::wstring& program_directory) {
    settings::SetProductIdentity({[] { return 2; }, [data_directory] { return data_directory; },
                                  [program_directory] { return program_directory; },
                                  [] { return std::wstring(test_company); }});
}

} // namespace zel::test_support
