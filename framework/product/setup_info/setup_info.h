// setup_info.h: SetupInfo, the state of the installed product in one record.
//
// Folders, identifiers (install GUID, persistent GUID, machine id, build id, cookie, psh,
// gacid), edition, the last update URLs and the reboot markers. load fills a freshly
// constructed record from one of two sources: for a product on the Nimbrel framework from the
// framework's files, otherwise from the rigwell installer's state (installer_state.h) and a few
// files in the setup and program folders. The application shares one loaded record for the
// process (instance), waited for within a bound; the collection jobs load private copies.
//
// A framework product has no persistent GUID, build id, update URLs or "Mid": those members
// hold their own names as text ("persistentGuid", "buildId", "lastProgramUrl", "lastVpsUrl",
// "mid"), which peers recognise.
//
//   std::shared_ptr<SetupInfoHolder> setup = SetupInfo::instance();
//   if (setup->loaded) { send(setup->info.installGuid, setup->info.edition); }
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct SetupInfoHolder;

class SetupInfo {
public:
    // Every text and the list empty; numbers and flags are set by load.
    SetupInfo();

    // Framework products: true (failures of the framework files throw zel::exceptions::error).
    // Installer products: false when the installer state cannot be read or a product folder
    // cannot be determined; the record is filled as far as it could be.
    bool load();

    // The process's shared record, loaded once on a thread of its own; each call waits for the
    // load at most product_state_wait and gets a record that is not loaded when it does not end
    // in time (shared_record.h).
    static std::shared_ptr<SetupInfoHolder> instance();

    std::wstring programFolder;
    std::wstring setupFolder;
    std::wstring dataFolder;
    std::wstring definitionsFolder;
    std::wstring persistentDataFolder;
    std::wstring sheltraProgramFolder;
    std::wstring sheltraBrowserFolder;
    std::wstring serversDefPath;
    std::wstring installGuid;
    std::wstring persistentGuid;
    std::wstring mid;
    std::wstring machineId;
    std::wstring buildId;
    std::wstring cookie;
    std::wstring lastProgramUrl;
    std::wstring lastVpsUrl;
    int32_t pushPinState = 0;
    int32_t edition = -1;
    std::vector<uint32_t> previousEditions;
    std::wstring subEdition;
    bool rebootPending = false;
    bool snxRebootPending = false;
    bool fwRebootPending = false;
    bool debugLogging = false;
    bool internalVersion = false;
    bool delayedInstallationNeeded = false;
    std::wstring psh;
    std::wstring gacid;
};

struct SetupInfoHolder {
    bool loaded = false;  // what load returned
    bool in_time = true;  // false: the shared load did not end within the caller's bound
    SetupInfo info;
};
