// installer_state.h: zel::rigwell::State, a product installed by the classic rigwell installer.
//
// The installer records the product's folders in the registry and everything else in setup.ini
// in the setup folder (setup_ini.h). The folders are searched in the running product's subkey
// and, for brand 1, in the keys older major versions left behind, in the default registry view
// and then in the 64-bit view.
//
// setup.ini is read as the system's profile functions read it. When it is missing or
// unusable (no edition, product id or program release) and the installed version cannot be read
// from it, the installer's registry copy "SetupIniBackup" is parsed in memory and, only when it
// is usable, written over setup.ini. A setup.ini that gives the installed version is never
// replaced (an installer may still be writing it), nor one that another program holds open (a
// sharing or lock violation), nor a link or a file with a second name (the file written would be
// another's): the load just fails this time, and the log says why.
//
// load keeps one process-wide copy under one lock around the whole load (registry, file check,
// parse and restore); it re-reads only when setup.ini's modification time is later than the
// previous load call (whole seconds), or after a failed read.
//
//   zel::rigwell::State state;
//   if (state.load()) { std::wstring setup = state.setup_folder; int32_t e = state.setup_ini.edition; }
#pragma once
#include "framework/product/installer/setup_ini.h"

#include <string>
#include <vector>

#include <windows.h>

namespace zel::rigwell {

class State {
public:
    State() = default;
    State(const State&) = default;
    State& operator=(const State&) = default;
    virtual ~State() = default;

    // Fills this State from the process-wide copy, reading the installation when needed.
    // False when no installation could be read; the content is then not to be used.
    bool load();

    // Reads the installation of the running product, uncached.
    bool read();

    std::wstring program_folder;
    std::wstring data_folder;
    std::wstring setup_folder;
    std::wstring sheltra_program_folder;
    std::wstring rigwell_dll_path;
    std::wstring rigwell_exe_path;
    std::wstring launcher_path;
    SetupIni setup_ini;
};

// The folders of the running product's installation; false when no key holds them.
bool find_installation_folders(std::wstring& program_folder, std::wstring& data_folder, std::wstring& setup_folder,
                               std::wstring& sheltra_program_folder);

namespace detail {

// One key of the folder search, below HKEY_LOCAL_MACHINE.
struct folder_row {
    std::wstring subkey;
    std::wstring program_value;
    std::wstring data_value;  // empty: the key's default value
};

// Where an installation is looked for: the folder rows in order and the key of the backup.
struct installation_keys {
    std::vector<folder_row> rows;
    std::wstring backup_subkey;
};

// The running product's keys: its own subkey, and for brand 1 the three legacy Velmora keys.
installation_keys running_product_keys();

bool find_installation_folders(const installation_keys& keys, std::wstring& program_folder,
                               std::wstring& data_folder, std::wstring& setup_folder,
                               std::wstring& sheltra_program_folder);

// State::read against the given keys.
bool read_installation(State& state, const installation_keys& keys);

// True when the record holds what the rest of the system needs of setup.ini: an edition, the
// product id and a named, versioned program release with its groups.
bool is_usable(const SetupIni& ini);

// True when the record gives the program's installed release a version (0 and 0xFFFFFFFF are
// none).
bool has_installed_version(const SetupIni& ini);

} // namespace detail

} // namespace zel::rigwell
