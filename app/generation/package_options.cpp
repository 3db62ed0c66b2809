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
    // The user's choices the file could not take first, then the file: what it states, else the
    // default, or the private value where it cannot tell for certain.
    const support_ini_reading file = read_support_settings();
    const auto chosen = [&file](const support_choice& choice) { return chosen_option(file, choice).value; };
    package_settings settings;
    settings.system_info = chosen(system_info_choice);
    settings.system_log = chosen(system_log_choice);
    settings.minidumps = chosen(minidumps_choice);
    settings.full_dumps = chosen(full_dumps_choice);
    return package_options(settings, silent);
}

} // namespace zel::app
