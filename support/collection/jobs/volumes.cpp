// volumes.cpp: listing the disk volumes (see volumes.h).
#include "support/collection/jobs/volumes.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/files/nt_paths.h"
#include "framework/core/handles/scoped_handles.h"

#include <winioctl.h>
#include <windows.h>

namespace zel::support_fwk {

namespace {

// Walks the system's volumes and fills one VolumeEntry for each. listVolumes checks the shape of a
// name before describe_volume cuts it up; describe_volume also fetches the raw partition layout,
// which layout_has_boot_partition parses. Sizes, file system, boot state and mount path keep their
// defaults when a query fails. A malformed name, a missing device name or a broken enumeration
// throws instead, and the entries gathered so far are lost.
constexpr size_t layout_buffer_size = 4800;
constexpr size_t partition_count_offset = 4;
constexpr size_t first_partition_offset = 48;
constexpr size_t partition_entry_size = 144;
constexpr size_t partition_type_offset = 32;
constexpr size_t boot_indicator_offset = 33;
// The count must stay below this, so 31 entries at most are read; they end at byte 48 + 31 * 144 =
// 4512, inside the 4800-byte buffer.
constexpr uint32_t partition_count_limit = 32;

[[noreturn]] void throw_last_error(const char* text) {
    throw exceptions::error(static_cast<int32_t>(GetLastError()), text);
}

bool disk_is_bootable(const std::wstring& volume_without_slash) {
    const win::ScopedFileHandle volume(CreateFileW(volume_without_slash.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                   nullptr, OPEN_EXISTING, 0, nullptr));
    if (!volume) {
        return false;
    }
    std::vector<uint8_t> layout(layout_buffer_size, 0);
    DWORD returned = 0;
    if (!DeviceIoControl(volume.get(), IOCTL_DISK_GET_DRIVE_LAYOUT_EX, nullptr, 0, layout.data(),
                         static_cast<DWORD>(layout.size()), &returned, nullptr)) {
        return false;
    }
    return layout_has_boot_partition(layout);
}

VolumeEntry describe_volume(const std::wstring& name) {
    VolumeEntry entry;
    entry.driveType = GetDriveTypeW(name.c_str());
    if (entry.driveType != DRIVE_REMOVABLE) {
        ULARGE_INTEGER available{}, total{}, free{};
        if (GetDiskFreeSpaceExW(name.c_str(), &available, &total, &free)) {
            entry.totalBytes = total.QuadPart;
            entry.freeBytes = free.QuadPart;
        }
    }
    // The root-path queries take the name with its final backslash. CreateFileW needs it without,
    // since the backslash would name the root directory instead of the volume.
    const std::wstring without_slash = name.substr(0, name.size() - 1);
    entry.bootable = disk_is_bootable(without_slash);
    wchar_t device[MAX_PATH] = {};
    if (QueryDosDeviceW(without_slash.substr(4).c_str(), device, MAX_PATH) == 0) {
        throw_last_error("QueryDosDeviceW failed");
    }
    entry.deviceName = device;
    wchar_t file_system[256] = {};
    if (GetVolumeInformationW(name.c_str(), nullptr, 0, nullptr, nullptr, nullptr, file_system, 256)) {
        entry.fileSystem = file_system;
    }
    entry.volumeName = name;
    try {
        entry.paths = files::nt_path_to_dos_path(entry.deviceName + L"\\");
    } catch (const exceptions::error&) {
        entry.paths.clear(); // this volume only: it simply shows no path
    }
    return entry;
}

bool is_volume_path(const std::wstring& name) noexcept {
    // More than five characters leaves at least one between the prefix and the final backslash,
    // which keeps both cuts in describe_volume within the name.
    return name.size() > 5 && name.compare(0, 4, L"\\\\?\\") == 0 && name.back() == L'\\';
}

} // namespace

std::vector<VolumeEntry> listVolumes() {
    wchar_t name[MAX_PATH] = {};
    const win::ScopedFindVolumeHandle search(FindFirstVolumeW(name, MAX_PATH));
    if (!search) {
        throw_last_error("FindFirstVolumeW failed");
    }
    std::vector<VolumeEntry> volumes;
    do {
        if (!is_volume_path(name)) {
            throw exceptions::error(ERROR_BAD_PATHNAME, "FindFirstVolumeW/FindNextVolumeW returned a bad path: %s",
                                    utf16_to_utf8(name).c_str());
        }
        volumes.push_back(describe_volume(name));
    } while (FindNextVolumeW(search.get(), name, MAX_PATH));
    // FindNextVolumeW returns false both at the end and on failure, and only the last error tells
    // them apart, so no other call may come between.
    if (GetLastError() != ERROR_NO_MORE_FILES) {
        throw_last_error("FindNextVolumeW failed");
    }
    return volumes;
}

bool layout_has_boot_partition(std::span<const uint8_t> layout) noexcept {
    if (layout.size() < partition_count_offset + 4) {
        return false;
    }
    // The count is little-endian: bytes 04 00 00 00 give 4. The top byte is made unsigned before
    // its shift so that it cannot reach a sign bit.
    const uint32_t count = layout[partition_count_offset] | layout[partition_count_offset + 1] << 8 |
                           layout[partition_count_offset + 2] << 16 |
                           static_cast<uint32_t>(layout[partition_count_offset + 3]) << 24;
    if (count == 0 || count >= partition_count_limit) {
        return false;
    }
    for (uint32_t index = 0; index < count; ++index) {
        const size_t entry = first_partition_offset + index * partition_entry_size;
        // The whole entry must fit: index 2 starts at 336 and needs 480 bytes.
        if (entry + partition_entry_size > layout.size()) {
            return false;
        }
        if (layout[entry + partition_type_offset] != 0 && layout[entry + boot_indicator_offset] == 1) {
            return true;
        }
    }
    return false;
}

} // namespace zel::support_fwk
