// setup_info_framework.cpp: SetupInfo of a product on the Nimbrel framework.
#include "framework/product/setup_info/setup_info_sources.h"

#include "framework/core/files/path_text.h"
#include "framework/core/ini/ini_file.h"
#include "framework/core/ini/ini_foreign.h"
#include "framework/core/log/log_client.h"
#include "framework/product/folders/product_folders.h"
#include "framework/product/identity/product_info.h"
#include "framework/product/installer/antivirus_ids.h"
#include "framework/product/nimbrel/install_guid.h"
#include "framework/product/nimbrel/nimbrel_files.h"
#include "framework/product/nimbrel/nimbrel_registry.h"
#include "framework/product/settings_file_name.h"

namespace zel::setup_info::detail {

namespace {

// Builds the record of a framework product from its nimbrel.ini, the registry, the settings file
// and the known product folders. The source supplies two product ids, one for the antivirus and
// one for its definitions, and a function that finds the settings file. Most values are read under
// the antivirus id; facts the framework does not keep get fixed values. Only the debug switch
// catches its own errors, while an exception from another step leaves the load.
constexpr auto setup_info_tag = log::make_tag("setup_info");

// The settings file's [Common] "DebugLogging". A product whose data folder cannot be found
// has no settings file to switch it on, and the rest of the record must not be lost to that.
bool read_debug_logging(const framework_source& source) {
    try {
        ini::ini_file settings;
        const std::wstring path = source.settings_file_path();
        // The section is looked up only once the file has been read. A missing key counts as 0,
        // and any other number switches logging on.
        return ini::read_foreign_ini(path, files::get_parent_directory(path), settings) &&
               settings.root().find_section(L"Common").get_int(L"DebugLogging", 0) != 0;
    } catch (const std::exception& e) {
        log::WriteException(setup_info_tag, e);
        return false;
    }
}

} // namespace

framework_source running_framework_source() {
    const int32_t brand = product::get_product_info().brand;
    // The path is passed as a function so that the data folder is looked up inside the try block
    // of read_debug_logging. Worked out here, a failure would end the whole load.
    return {rigwell::antivirus_id(brand), rigwell::definitions_id(brand), [] {
                return files::path_combine(rigwell::GetDataDirectory(), settings::GetSettingsFileName());
            }};
}

bool load_from_framework(SetupInfo& info, const framework_source& source) {
    const std::wstring product_dir = nimbrel::get_product_dir(source.av_id);
    info.dataFolder.clear();
    // An empty "product-dir" leaves the data folder empty, so that the company's shared data
    // folder is not taken for the product's.
    if (!product_dir.empty()) {
        info.dataFolder = files::path_combine(rigwell::GetCompanyDataDirectory(), product_dir);
    }
    info.persistentDataFolder = rigwell::GetPersistentDataDirectory();
    info.programFolder = nimbrel::get_product_install_dir(source.av_id);
    info.rebootPending = nimbrel::is_volatile_flag_set(source.av_id, L"");
    // The definitions are a framework product with an id of their own, so their folder comes from
    // their own nimbrel.ini and need not lie below the program folder.
    info.definitionsFolder = nimbrel::get_product_install_dir(source.definitions_id);
    // This step can create and store a GUID, so loading may write to nimbrel.ini. If it throws,
    // the members assigned below keep their earlier values.
    info.installGuid = nimbrel::get_install_GUID(source.av_id);
    const std::wstring nimbrel_ini = nimbrel::get_product_nimbrel_ini_path(source.av_id);
    const std::wstring nimbrel_folder = nimbrel::get_product_nimbrel_data_dir(source.av_id);
    info.cookie = ini::read_foreign_string(nimbrel_ini, nimbrel_folder, source.av_id, L"cookie", L"");
    info.debugLogging = read_debug_logging(source);
    info.edition = nimbrel::get_product_edition(source.av_id);
    info.machineId = machine_id();
    info.subEdition.clear();
    info.persistentGuid = L"persistentGuid";
    // There is no separate setup folder here. Both this member and serversDefPath take the program
    // folder, so serversDefPath holds a folder, whereas the installer's loader puts the path of
    // servers.def there.
    info.setupFolder = info.programFolder;
    info.serversDefPath = info.programFolder;
    info.internalVersion = true;
    info.buildId = L"buildId";
    info.psh = ini::read_foreign_string(nimbrel_ini, nimbrel_folder, source.av_id, L"psh", L"");
    info.gacid = ini::read_foreign_string(nimbrel_ini, nimbrel_folder, source.av_id, L"gacid", L"");
    info.previousEditions.clear();
    info.pushPinState = 0;
    info.lastProgramUrl = L"lastProgramUrl";
    info.lastVpsUrl = L"lastVpsUrl";
    info.mid = L"mid";
    info.snxRebootPending = false;
    info.fwRebootPending = false;
    info.delayedInstallationNeeded = false;
    // True even when "product-dir" is missing and the folders are empty, so a caller that needs a
    // folder has to check its text as well.
    return true;
}

} // namespace zel::setup_info::detail
