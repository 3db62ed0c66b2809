// installer_state.cpp: the folder search and the uncached read of the installation.
#include "framework/product/installer/installer_state.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/files/directories.h"
#include "framework/core/files/foreign_file.h"
#include "framework/core/files/path_text.h"
#include "framework/core/ini/ini_file.h"
#include "framework/core/log/log_client.h"
#include "framework/core/registry/registry.h"
#include "framework/core/text/utf8.h"
#include "framework/product/folders/product_subkeys.h"
#include "framework/product/identity/product_info.h"

namespace zel::rigwell {

namespace {

constexpr auto rigwell_tag = log::make_tag("rigwell");

// The default view first, then the 64-bit one (the same in a 64-bit process).
constexpr REGSAM search_views[] = {0, KEY_WOW64_64KEY};

void log_line(log::level record_level, const std::string& text) {
    log::make_log_line(record_level, rigwell_tag) << text;
}

// Whether the record read from the file's bytes gives the installed version now: an installer
// may have finished writing the file since it was first read.
bool bytes_have_installed_version(const std::string& bytes, const SetupIni& ini) {
    ini::ini_file current;
    try {
        current.decode(bytes, ini::reading::as_profile_functions);
    } catch (const exceptions::error&) {
        return false;
    }
    SetupIni probe = ini;
    probe.apply(current.root());
    return detail::has_installed_version(probe);
}

// Puts the backup's bytes in place of setup.ini whole (the file is its old or its new content at
// every instant), through the door into the installer's files: never through a link at the file
// or at a folder on its way, never into a file with a second name, and not when the file gives
// the installed version now.
bool write_backup_over_setup_ini(const SetupIni& ini, const std::vector<uint8_t>& bytes) {
    bool installed_version_now = false;
    const DWORD code = files::write_foreign_file(
        ini.ini_path, ini.folder, files::missing_folders::make, [&](const std::optional<std::string>& old) {
            installed_version_now = old && bytes_have_installed_version(*old, ini);
            if (installed_version_now) {
                return files::whole_rewrite{};
            }
            return files::whole_rewrite{.content = std::string(bytes.begin(), bytes.end())};
        });
    if (installed_version_now) {
        log_line(log::level::warning, "setup.ini gives the installed version now; not restored from SetupIniBackup");
        return false;
    }
    if (code != ERROR_SUCCESS) {
        log_line(log::level::warning, "setup.ini is not restored from SetupIniBackup (code " + std::to_string(code) +
                                          "): " + utf16_to_utf8(ini.ini_path));
        return false;
    }
    return true;
}

// The backup replaces setup.ini only when the profile functions cannot read the installed
// version from setup.ini (the file is missing, or holds none), never when another program merely
// holds it, never through a link or into a file with a second name, and only when the backup
// itself is usable; the record then holds the backup's content. False leaves record and file as
// they were.
bool restore_from_backup(SetupIni& ini, DWORD load_error, const std::wstring& backup_subkey) {
    if (load_error == ERROR_SHARING_VIOLATION || load_error == ERROR_LOCK_VIOLATION) {
        log_line(log::level::warning, "setup.ini is in use by another program; not restored from its backup");
        return false;
    }
    std::vector<uint8_t> bytes;
    DWORD type = 0;
    if (!registry::get_raw_value(HKEY_LOCAL_MACHINE, backup_subkey.c_str(), L"SetupIniBackup", bytes, type)) {
        log_line(log::level::warning, "Unable to read SetupIniBackup value");
        return false;
    }
    ini::ini_file backup;
    try {
        backup.decode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                      ini::reading::as_profile_functions);
    } catch (const exceptions::detail::base& e) {
        // Text that no INI tree may hold (sections nested too deep) is no usable backup either.
        log::WriteException(rigwell_tag, e);
        return false;
    }
    SetupIni restored = ini;
    restored.apply(backup.root());
    if (!detail::is_usable(restored) || !detail::has_installed_version(restored)) {
        log_line(log::level::warning, "SetupIniBackup holds no usable setup.ini; setup.ini left as it is");
        return false;
    }
    if (!write_backup_over_setup_ini(ini, bytes)) {
        return false;
    }
    log_line(log::level::info, "setup.ini restored from SetupIniBackup: " + utf16_to_utf8(ini.ini_path));
    ini = std::move(restored);
    return true;
}

} // namespace

namespace detail {

installation_keys running_product_keys() {
    const product::product_info& product = product::get_product_info();
    installation_keys keys;
    keys.backup_subkey = GetProductRegistrySubkey(product.product_id);
    keys.rows.push_back({keys.backup_subkey, L"ProgramFolder", L"DataFolder"});
    if (product.brand == 1) {
        keys.rows.push_back({L"Software\\Harlune Software\\Velmora", L"ProgramFolder", L"DataFolder"});
        keys.rows.push_back({L"Software\\Harlune Software\\Velmora\\5.0", L"ProgramFolder", L"DataFolder"});
        keys.rows.push_back({L"Software\\Harlune Software\\Velmora\\4.0", L"Velmora4ProgramFolder", L""});
    }
    return keys;
}

bool find_installation_folders(const installation_keys& keys, std::wstring& program_folder,
                               std::wstring& data_folder, std::wstring& setup_folder,
                               std::wstring& sheltra_program_folder) {
    for (const REGSAM view : search_views) {
        for (const folder_row& row : keys.rows) {
            const wchar_t* subkey = row.subkey.c_str();
            if (!registry::get_string_value(HKEY_LOCAL_MACHINE, subkey, row.program_value.c_str(), program_folder,
                                            view) ||
                !registry::get_string_value(HKEY_LOCAL_MACHINE, subkey, row.data_value.c_str(), data_folder, view)) {
                continue;
            }
            if (!registry::get_string_value(HKEY_LOCAL_MACHINE, subkey, L"SetupFolder", setup_folder, view)) {
                setup_folder = files::append_path_quoted(program_folder, L"setup");
            }
            registry::get_string_value(HKEY_LOCAL_MACHINE, subkey, L"SheltraProgramFolder", sheltra_program_folder,
                                       view);
            return true;
        }
    }
    return false;
}

bool is_usable(const SetupIni& ini) {
    if (ini.edition < 1 || ini.setup_product_id.empty()) {
        return false;
    }
    const auto program = ini.parts.find(L"program");
    return program != ini.parts.end() && !program->second.groups.empty() &&
           !program->second.current.name.empty() && program->second.current.version != 0xFFFFFFFF;
}

bool has_installed_version(const SetupIni& ini) {
    const auto program = ini.parts.find(L"program");
    return program != ini.parts.end() && program->second.current.version != 0 &&
           program->second.current.version != 0xFFFFFFFF;
}

bool read_installation(State& state, const installation_keys& keys) {
    if (!find_installation_folders(keys, state.program_folder, state.data_folder, state.setup_folder,
                                   state.sheltra_program_folder)) {
        return false;
    }
    state.rigwell_dll_path = files::append_path_quoted(state.setup_folder, L"Rigwell.dll");
    state.rigwell_exe_path = files::append_path_quoted(state.setup_folder, L"rigwell.exe");
    state.setup_ini.folder = state.setup_folder;
    state.setup_ini.ini_path = files::append_path_quoted(state.setup_folder, L"setup.ini");
    const bool parsed = state.setup_ini.parse();
    const DWORD load_error = parsed ? 0 : GetLastError();
    const bool usable = parsed && is_usable(state.setup_ini);
    if (parsed && has_installed_version(state.setup_ini)) {
        // The installer's own file, perhaps still being written: never replaced by an older
        // backup while the installed version can be read from it.
        if (!usable) {
            log_line(log::level::warning, "setup.ini gives the installed version but not all of the installation; "
                                          "not restored from SetupIniBackup: " +
                                              utf16_to_utf8(state.setup_ini.ini_path));
            return false;
        }
    } else if (!restore_from_backup(state.setup_ini, load_error, keys.backup_subkey) && !usable) {
        // A file without the installed version that no backup could replace still counts when
        // it holds the rest.
        return false;
    }
    state.launcher_path = files::append_path_quoted(
        files::append_path_quoted(state.setup_folder, state.setup_ini.launch_directory), state.setup_ini.launcher);
    return true;
}

} // namespace detail

bool State::read() {
    return detail::read_installation(*this, detail::running_product_keys());
}

bool find_installation_folders(std::wstring& program_folder, std::wstring& data_folder, std::wstring& setup_folder,
                               std::wstring& sheltra_program_folder) {
    return detail::find_installation_folders(detail::running_product_keys(), program_folder, data_folder,
                                             setup_folder, sheltra_program_folder);
}

} // namespace zel::rigwell
