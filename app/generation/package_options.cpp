#include "app/generation/package_options.h"

#include "app/main/support_ini.h"

namespace zel::app {

uint32_t package_options(const package_settings& settings, bool silent) {
    uint32_t options = package_option::ui_resources;
    if (settings.system_info != 0 || silent) {
        options |= package_option::system_info;
    }
    if (settings.system_log != 0 || silent) {
        options |= package_option::system_log;
    }
    if (settings.minidumps != 0) {
        options |= package_option::minidumps;
    }
    if (settings.full_dumps != 0) {
        options |= package_option::full_dump;
    }
    if (silent) {
        options |= package_option::hide_programs;
    }
    return options;
}

uint32_t read_package_options(bool silent) {
    package_settings settings;
    settings.system_info = read_support_int(L"SystemInfo", 1);
    settings.system_log = read_support_int(L"SystemLog", 1);
    settings.minidumps = read_support_int(L"Minidumps", 1);
    // The key has always been spelled so.
    settings.full_dumps = read_support_int(L"Fulldupms", 0);
    return package_options(settings, silent);
}

} // namespace zel::app
