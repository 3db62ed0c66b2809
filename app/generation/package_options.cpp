#include "app/generation/package_options.h"

#include "app/main/option_choices.h"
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
    // The user's choices the file could not take first, then the file; what neither tells is the
    // default.
    const support_ini_reading file = read_support_settings();
    const auto chosen = [&file](const wchar_t* key, int default_value) {
        return chosen_option(file, key, default_value).value_or(default_value);
    };
    package_settings settings;
    settings.system_info = chosen(L"SystemInfo", 1);
    settings.system_log = chosen(L"SystemLog", 1);
    settings.minidumps = chosen(L"Minidumps", 1);
    // The key has always been spelled so.
    settings.full_dumps = chosen(L"Fulldupms", 0);
    return package_options(settings, silent);
}

} // namespace zel::app
