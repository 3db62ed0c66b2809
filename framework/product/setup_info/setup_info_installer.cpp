// setup_info_installer.cpp: SetupInfo of a product installed by the rigwell installer.
#include "framework/product/setup_info/setup_info_sources.h"

#include "framework/core/exceptions/format.h"
#include "framework/core/files/path_text.h"
#include "framework/core/ini/ini_file.h"
#include "framework/core/ini/ini_foreign.h"
#include "framework/core/log/log_client.h"
#include "framework/product/folders/product_folders.h"

namespace zel::setup_info::detail {

namespace {

// Builds the record of an installer product from the installer state it is given, adding what lies
// in files beside it: servers.def, Stats.ini, zeldefs.ini and the reboot markers. The product
// folders are determined first, since they do not depend on that state. If either the state or a
// folder is missing, the load stops early with a partial record; otherwise the state's own folders
// and values are copied over it.
constexpr auto setup_info_tag = log::make_tag("setup_info");

// The data, persistent-data and secure-browser folders; false when one cannot be determined
// (the members before it are set).
bool fill_product_folders(SetupInfo& info) {
    try {
        info.dataFolder = rigwell::GetDataDirectory();
        info.persistentDataFolder = rigwell::GetPersistentDataDirectory();
        // Each lookup may throw, so the order of these lines decides what a partial record holds.
        info.sheltraBrowserFolder = rigwell::GetCompanyDataDirectory() + L"\\SheltraBrowser";
        return true;
    } catch (const std::exception& e) {
        log::WriteException(setup_info_tag, e);
        return false;
    }
}

// The folder of the current virus definitions: zeldefs.ini names it, else the "vps" version.
std::wstring definitions_folder(const rigwell::State& state) {
    const std::wstring defs = files::append_path_quoted(state.program_folder, L"defs");
    std::wstring name = ini::read_foreign_string(files::append_path_quoted(defs, L"zeldefs.ini"), state.program_folder,
                                                 L"Definitions", L"Latest", L"");
    if (name.empty()) {
        const auto vps = state.setup_ini.parts.find(L"vps");
        // Without a "vps" part the version is 0 and the folder name becomes "00000000", so the
        // result is still a path below "defs", though that folder need not exist.
        const uint32_t version = vps != state.setup_ini.parts.end() ? vps->second.current.version : 0;
        // Eight upper-case hexadecimal digits, padded with zeros: version 255 gives "000000FF".
        name = support::format_wide(L"%08X", version);
    }
    return files::append_path_quoted(defs, name);
}

void read_stats(SetupInfo& info, const rigwell::State& state) {
    ini::ini_file stats;
    if (!ini::read_foreign_ini(files::append_path_quoted(state.setup_folder, L"Stats.ini"), state.setup_folder, stats)) {
        // Without a readable Stats.ini the machine id stays unset too, as it is computed only at
        // the end of this function. The framework's loader computes it in every case.
        return;
    }
    const ini::section& root = stats.root();
    info.pushPinState = root.find_section(L"PushPin").get_int(L"State", 0);
    info.lastProgramUrl = root.find_section(L"Urls").get_string(L"LastPgmUrl", L"");
    info.lastVpsUrl = root.find_section(L"Urls").get_string(L"LastVpsUrl", L"");
    info.mid = root.find_section(L"Common").get_string(L"Mid", L"");
    info.machineId = machine_id();
}

} // namespace

bool load_from_installer(SetupInfo& info, const rigwell::State& state, bool state_loaded) {
    bool result = state_loaded;
    // Runs whatever state_loaded says, so that a failed state still leaves the folders in the
    // record.
    if (!fill_product_folders(info)) {
        result = false;
    }
    const rigwell::SetupIni& ini = state.setup_ini;
    info.persistentGuid = ini.persistent_guid;
    // This answer from the persistent data folder lasts only in a partial record. A full load
    // replaces it below with the marker in the setup folder: if Reboot.txt lies only in the
    // persistent data folder, a full load ends with false.
    info.rebootPending = is_file(files::append_path_quoted(info.persistentDataFolder, L"Reboot.txt"));
    if (!result) {
        return false;
    }
    info.programFolder = state.program_folder;
    info.setupFolder = state.setup_folder;
    // The state's data folder takes the place of the one fill_product_folders found.
    info.dataFolder = state.data_folder;
    info.sheltraProgramFolder = state.sheltra_program_folder;
    // Needs setupFolder from above, as do the marker checks further down; moved ahead of that
    // assignment, they would look in the wrong place.
    info.serversDefPath = files::append_path_quoted(info.setupFolder, L"servers.def");
    // A missing file or key reads as "Release", so only the exact text "Internal", case included,
    // marks an internal version.
    info.internalVersion = ini::read_foreign_string(info.serversDefPath, info.setupFolder, L"servers", L"VersionType",
                                                     L"Release") == L"Internal";
    info.definitionsFolder = definitions_folder(state);
    info.installGuid = ini.guid;
    info.buildId = ini.build_id;
    info.cookie = ini.cookie;
    info.psh = ini.psh;
    info.gacid = ini.gacid;
    info.previousEditions = ini.previous_editions;
    // Has to follow the check of the result, because it looks for Stats.ini in the state's setup
    // folder. Its own failure does not change what this function returns.
    read_stats(info, state);
    info.edition = ini.edition;
    info.subEdition = ini.subedition;
    info.rebootPending = is_file(files::append_path_quoted(info.setupFolder, L"Reboot.txt"));
    info.snxRebootPending = is_file(files::append_path_quoted(info.setupFolder, L"SnxReboot.txt"));
    info.fwRebootPending = is_file(files::append_path_quoted(info.setupFolder, L"FwReboot.txt"));
    info.debugLogging = ini.debug;
    info.delayedInstallationNeeded = ini.delayed_needed;
    return true;
}

} // namespace zel::setup_info::detail
