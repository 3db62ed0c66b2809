// module_host.cpp: see module_host.h.
#include "framework/settings/module/tests/module_host.h"

#include "framework/core/tests/log_test_support.h"
#include "framework/settings/tests/settings_test_identity.h"

#include <atomic>
#include <memory>

namespace zel::test_support {

namespace {

struct host {
    host() {
        CreateDirectoryW(ini.c_str(), nullptr);
        CreateDirectoryW(def.c_str(), nullptr);
        install_test_identity(folder.path(), folder.path());
        publish_store_folders(ini, def);
    }

    temp_folder folder;
    std::wstring ini = folder.path() + L"\\ini";
    std::wstring def = folder.path() + L"\\def";
};

// Never freed: the module goes at exit, after static destructors would have removed its folders.
host& the_host() {
    static host* const hosted = new host;
    return *hosted;
}

} // namespace

// The module instance keeps its own reference until exit; holding none here lets it go then.
settings::ISettingsModule& hosted_settings_module() {
    the_host();
    return *settings::detail::AcquireSettingsModule();
}

const std::wstring& hosted_ini_folder() {
    return the_host().ini;
}

const std::wstring& hosted_def_folder() {
    return the_host().def;
}

std::wstring unique_location() {
    static std::atomic<int> next{0};
    return L"t" + std::to_wstring(++next);
}

} // namespace zel::test_support
