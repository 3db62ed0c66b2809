// system_info_job.cpp: the system-information job (see system_info_job.h).
//
// Failures are kept per stretch: one in the OS, time, locale or keyboard stretch marks the
// latest of "OS information", "Times" and "Locales" and skips the rest of that stretch; one in
// the processor or memory leaves marks its folder; a failed volume listing leaves "Disk drives"
// empty with the failure's code as its STATUS. A missing "Product name" or an architecture without a name marks only its own leaf.
#include "support/collection/jobs/system_info_job.h"

#include "support/collection/jobs/flag_names.h"
#include "support/collection/jobs/processor_info.h"
#include "support/collection/jobs/system_facts.h"
#include "support/collection/jobs/time_texts.h"
#include "support/collection/jobs/tree_leaves.h"
#include "support/collection/product/filetime_text.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/system/os_version.h"

#include <memory>

#include <windows.h>

namespace zel::support_fwk {

namespace {

// A folder of the job that could not be allocated.
struct missing_folder {};

// Throws a type unrelated to exceptions::error, so the catch blocks of the stretches let it
// through. It ends in systemInfo, which stops the job.
cFolder* required_folder(cNode* parent, const wchar_t* title) {
    cFolder* folder = tree::add_folder(parent, title);
    if (folder == nullptr) {
        throw missing_folder{};
    }
    return folder;
}

void add_os_information(cNode* folder, const SystemFacts& facts) {
    const auto version = environment::os_version::instance();
    const RTL_OSVERSIONINFOEXW& info = version->version_info;
    tree::add_int32(folder, L"Major version", static_cast<int32_t>(info.dwMajorVersion));
    tree::add_int32(folder, L"Minor version", static_cast<int32_t>(info.dwMinorVersion));
    tree::add_int32(folder, L"Build number", static_cast<int32_t>(info.dwBuildNumber));
    tree::add_int32(folder, L"Service pack major", info.wServicePackMajor);
    tree::add_int32(folder, L"Service pack minor", info.wServicePackMinor);
    if (cLeaf* type = tree::add_leaf(folder, L"Product type")) {
        type->setNarrowText(product_type_name(info.wProductType));
    }
    if (cLeaf* name = tree::add_leaf(folder, L"Product name")) {
        try {
            // The leaf is made before the name is read, so a failed read still leaves its title in
            // the report. Catching here keeps "Latest Update" and "Windows directory" from being
            // skipped.
            name->setText(windows_product_name());
        } catch (const exceptions::error&) {
            // The leaf stays without value; the next run reads the registry again.
        }
    }
    tree::add_narrow_text(folder, L"Latest Update", iso_date_time_text(facts.latestUpdateTime).c_str());
    if (!facts.windowsDirectory.empty()) {
        tree::add_text(folder, L"Windows directory", facts.windowsDirectory);
    }
}

// The seconds are turned into a FILETIME, the form date_time_text takes. No time zone is applied
// here: the local time arrives already shifted.
void add_date(cNode* folder, const wchar_t* title, int64_t seconds) {
    tree::add_narrow_text(folder, title, date_time_text(support::time_t_to_filetime(seconds)).c_str());
}

// "OS information" through "Installed Keyboards"; a caught error marks the latest folder made.
void add_system_stretch(cNode* parent) {
    // Made outside the try, so the catch below has a folder to mark whatever fails first. latest
    // moves on only after required_folder has returned a new folder.
    cNode* latest = required_folder(parent, L"OS information");
    try {
        // All facts are gathered before the first leaf is added. If the Windows folder lookup
        // throws, "OS information" stays empty with the error's code, and "Times", "Locales" and
        // "Installed Keyboards" are not made.
        const SystemFacts facts;
        add_os_information(latest, facts);

        latest = required_folder(parent, L"Times");
        tree::add_narrow_text(latest, L"Install date",
                              install_date_text(static_cast<uint32_t>(facts.installTime)).c_str());
        add_date(latest, L"System date", facts.systemTime);
        add_date(latest, L"Local date", facts.localTime);
        tree::add_narrow_text(latest, L"Running time", running_time_text(facts.uptimeSeconds).c_str());

        latest = required_folder(parent, L"Locales");
        tree::add_text(latest, L"Native name of the country/region", facts.countryName);
        tree::add_text(latest, L"Native name of the language", facts.languageName);

        // Kept apart from latest, so an error caught while the layouts are added sets the status
        // of "Locales".
        cFolder* keyboards = required_folder(parent, L"Installed Keyboards");
        for (const std::wstring& layout : facts.keyboardLayouts) {
            tree::add_leaf(keyboards, layout.c_str());
        }
    } catch (const exceptions::error& failure) {
        latest->setStatus(failure.code());
    }
}

void add_processor_stretch(cNode* parent) {
    cFolder* folder = required_folder(parent, L"Processor info");
    try {
        ProcessorFacts facts{};
        // Fills the system member only; the cpu member has its value from the braces above.
        GetSystemInfo(&facts.system);
        add_processor_info(folder, facts);
    } catch (const exceptions::error& failure) {
        folder->setStatus(failure.code());
    }
}

void add_memory_stretch(cNode* parent) {
    cFolder* folder = required_folder(parent, L"Memory status");
    try {
        // The memory query comes before the first leaf, so when it fails the folder is empty and
        // carries the system's error code.
        GetMemoryInfo(folder);
    } catch (const exceptions::error& failure) {
        folder->setStatus(failure.code());
    }
}

// Byte counts need the wide type: 16 GB is 17179869184, far beyond a 32-bit leaf.
int64_t as_int64(DWORDLONG bytes) noexcept { return static_cast<int64_t>(bytes); }

} // namespace

// The order of the calls is the order of the folders in the report. ERROR_SUCCESS means only that
// the job's main folders could be allocated: a stretch that failed shows it in a folder's status,
// not in this result. When a folder is missing, the ones made earlier stay in the tree and the
// later stretches do not run.
uint32_t systemInfo(cNode* parent) {
    if (parent == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    try {
        add_system_stretch(parent);
        add_processor_stretch(parent);
        add_memory_stretch(parent);
        listDiskDrives(required_folder(parent, L"Disk drives"), &listVolumes);
    } catch (const missing_folder&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    return ERROR_SUCCESS;
}

void GetMemoryInfo(cNode* folder) {
    MEMORYSTATUSEX status{};
    // The size has to be set before the call, because GlobalMemoryStatusEx rejects a structure
    // whose dwLength is wrong.
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status)) {
        throw exceptions::error(static_cast<int32_t>(GetLastError()), "GetMemoryInfo GlobalMemoryStatusEx");
    }
    tree::add_int32(folder, L"Percentage of physical memory in use", static_cast<int32_t>(status.dwMemoryLoad));
    tree::add_int64(folder, L"Total physical memory (B)", as_int64(status.ullTotalPhys));
    tree::add_int64(folder, L"Available physical memory (B)", as_int64(status.ullAvailPhys));
    // These two figures describe the address space of the calling process, not the page file, so a
    // 32-bit process reports far less than a 64-bit one on the same machine.
    tree::add_int64(folder, L"Total virtual memory (B)", as_int64(status.ullTotalVirtual));
    tree::add_int64(folder, L"Available virtual memory (B)", as_int64(status.ullAvailVirtual));
}

void listDiskDrives(cNode* folder, const volume_listing& list_volumes) {
    std::vector<VolumeEntry> volumes;
    try {
        // volumes is assigned only when the listing returns, so a throw halfway leaves no partial
        // list to report. Taking the listing as a parameter puts its call inside this try.
        volumes = list_volumes();
    } catch (const exceptions::error& failure) {
        folder->setStatus(failure.code()); // every volume is dropped, but not without a trace
        return;
    }
    addDiskDrives(folder, volumes);
}

void addDiskDrives(cNode* folder, const std::vector<VolumeEntry>& volumes) {
    for (const VolumeEntry& volume : volumes) {
        cFolder* drive = tree::add_folder(folder, volume.deviceName.c_str());
        if (drive == nullptr) {
            // Ends the list at the first drive folder that cannot be allocated. Drives added
            // before it stay, and the caller is not told.
            return;
        }
        // An empty file system gets no leaf, while "Volume name" below is added even when it is
        // empty.
        if (!volume.fileSystem.empty()) {
            tree::add_text(drive, L"File System", volume.fileSystem);
        }
        tree::add_narrow_text(drive, L"Bootable", volume.bootable ? "YES" : "NO");
        tree::add_text(drive, L"Volume name", volume.volumeName);
        // The total decides for both leaves: a full volume with 0 bytes free still shows "Free
        // space" as 0, and a volume with a total of 0 shows neither.
        if (volume.totalBytes != 0) {
            tree::add_int64(drive, L"Free space", static_cast<int64_t>(volume.freeBytes));
            tree::add_int64(drive, L"Total size", static_cast<int64_t>(volume.totalBytes));
        }
        // The leaf is added for a volume without paths too, and then stays without a value.
        if (cLeaf* paths = tree::add_leaf(drive, L"Paths"); paths != nullptr && !volume.paths.empty()) {
            paths->setText(volume.paths);
        }
        tree::add_narrow_text(drive, L"Drive type", drive_type_name(volume.driveType));
    }
}

} // namespace zel::support_fwk
