// disk_serials.h: the serial number of the disk that holds the system folder, asked four ways.
//
// Sources, in order: 1 the storage device descriptor (IOCTL_STORAGE_QUERY_PROPERTY), 2 SMART
// IDENTIFY with the drive's device map, 3 plain SMART IDENTIFY, 4 the SCSI miniport IDENTIFY.
// Drivers answer differently, so the serial is the text most sources agree on. A source that
// cannot ask leaves its text empty and returns the Win32 code of its failure.
//
//   const zel::machine::disk_serials serials = zel::machine::read_disk_serials();
//   std::string serial = zel::machine::pick_majority_serial(serials);   // empty when none
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace zel::machine {

struct disk_serials {
    uint32_t result = 87;  // 0 once filled
    std::string storage_property_serial;
    std::string smart_serial;
    std::string plain_smart_serial;
    std::string scsi_miniport_serial;
};

// The number of the physical disk that holds the system folder; 0 or the failing call's code.
uint32_t get_system_disk_number(uint32_t& number);

uint32_t serial_from_storage_property(uint32_t disk, std::string& serial);
uint32_t serial_from_smart(uint32_t disk, std::string& serial);
uint32_t serial_from_smart_plain(uint32_t disk, std::string& serial);
uint32_t serial_from_scsi_miniport(uint32_t disk, std::string& serial);

// The four sources for the system disk (disk 0 when its number cannot be found).
disk_serials read_disk_serials();

// The text that most sources gave (ties: the earlier source), passed through the thread's ANSI
// code page; empty when every source is empty.
std::string pick_majority_serial(const disk_serials& serials);

// Older systems report the descriptor's serial as hexadecimal digits of byte-swapped pairs:
// decoded when every pair is a printable byte (blanks count as '0'), else taken as it is when
// printable; then each pair of characters is swapped (an odd last character is lost) and the
// text trimmed.
std::string decode_storage_serial(const std::string& text);

// The descriptor's serial text as this system reports it: decoded before Windows 8, trimmed.
std::string storage_serial_text(const std::string& raw, bool windows8_or_later);

// The 20-byte serial field of ATA IDENTIFY data: pairs swapped, cut at the first zero, trimmed.
std::string serial_from_identify_field(const uint8_t* field);

// Windows 8 or later by GetVersion (major above 6, or 6 with minor above 1).
bool windows8_or_later_by_get_version();

} // namespace zel::machine
