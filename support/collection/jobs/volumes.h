// volumes.h: the disk volumes of the computer, as the system-information job lists them.
//
// One entry per volume in the order of the system's volume enumeration: its first mount point,
// NT device and volume GUID path, file system, drive type, whether its disk has a bootable
// partition, and its free and total bytes (removable drives are not asked for sizes, so a drive
// without medium does not stall the listing).
//
//   for (const zel::support_fwk::VolumeEntry& volume : zel::support_fwk::listVolumes()) {
//       print(volume.deviceName, volume.paths);   // \Device\HarddiskVolume2  C:\ .
//   }
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zel::support_fwk {

struct VolumeEntry {
    std::wstring paths;      // first mount point ("C:\"); empty when none was found
    std::wstring deviceName; // "\Device\HarddiskVolume2"
    std::wstring volumeName; // "\\?\Volume{GUID}\"
    std::wstring fileSystem; // empty when it could not be read
    uint32_t driveType = 0;  // GetDriveTypeW
    bool bootable = false;
    uint64_t freeBytes = 0;  // 0 when not obtained
    uint64_t totalBytes = 0; // 0 when not obtained
};

// Throws zel::exceptions::error "FindFirstVolumeW failed", "FindNextVolumeW failed" or
// "QueryDosDeviceW failed" with the last error, or 161 "FindFirstVolumeW/FindNextVolumeW returned a
// bad path: <name>" for a name that is not "\\?\...\".
std::vector<VolumeEntry> listVolumes();

// IOCTL_DISK_GET_DRIVE_LAYOUT_EX's answer: bootable when the partition count (byte 4) is 1 to 31
// and one of the 144-byte entries from byte 48 on has a partition type (its byte 32) and the boot
// indicator 1 (its byte 33). Entries past the end of the bytes do not count.
bool layout_has_boot_partition(std::span<const uint8_t> layout) noexcept;

} // namespace zel::support_fwk
