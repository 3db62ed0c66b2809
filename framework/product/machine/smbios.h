// smbios.h: the serial numbers, asset tags and identifiers of the machine's SMBIOS table.
//
// The table is a run of structures, each a formatted area (type at byte 0, its length at byte 1)
// followed by a set of zero-terminated strings that ends with an empty one; a formatted field
// names a string by its number, counted from 1. Fields newer than the table's SMBIOS version are
// not read, and a field at or beyond the structure's length counts as absent, so short or
// damaged structures never lead the reader outside the table.
//
//   zel::machine::smbios_info info;
//   uint32_t code = zel::machine::read_smbios(info);   // 0, 1168 no table, 1816 version below 2
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace zel::machine {

struct smbios_info {
    uint32_t result = 0;
    std::string system_serial;             // type 1, 0x07
    uint8_t system_uuid[16] = {};          // type 1, 0x08, from 2.1
    std::string board_serial;              // type 2, 0x07
    std::string board_asset_tag;           // type 2, 0x08
    std::string chassis_serial;            // type 3, 0x07
    std::string chassis_asset_tag;         // type 3, 0x08
    uint8_t processor_id[8] = {};          // type 4, 0x08
    std::string processor_serial;          // type 4, 0x20, from 2.3
    std::string processor_asset_tag;       // type 4, 0x21, from 2.3
    std::string memory_part_numbers;       // every type 17, 0x1A, from 2.3
    std::string memory_serials;            // every type 17, 0x18, from 2.3
    std::string memory_asset_tags;         // every type 17, 0x19, from 2.3
    std::string battery_serial;            // type 22, 0x07, from 2.1
    std::string power_supply_model_part_number;  // type 39, 0x0A, from 2.3
    std::string power_supply_serial;       // type 39, 0x08, from 2.3
    std::string power_supply_asset_tag;    // type 39, 0x09, from 2.3
};

// One structure of a table: its formatted area and the bounds of its string set.
struct smbios_structure {
    const uint8_t* begin;
    std::size_t length;  // of the formatted area
    const uint8_t* strings;
    const uint8_t* end;  // one past the string set's final zero
};

// The instance-th structure (from 1) of the type. Nothing when it is missing, or when the walk
// meets a structure shorter than 4 bytes or longer than the rest of the table.
std::optional<smbios_structure> find_smbios_structure(const uint8_t* table, std::size_t length, uint8_t type,
                                                      unsigned instance);

// String number `number` of the structure, trimmed, into text: 0 when found; 1168 for number 0
// or a number beyond the last string, and then text is left as it was.
uint32_t get_smbios_string(const smbios_structure& structure, uint8_t number, std::string& text);

// Fills the record from a structure table of the given SMBIOS version.
void fill_smbios_info(uint8_t major, uint8_t minor, const uint8_t* table, std::size_t length, smbios_info& info);

// Fills the record from the firmware's raw SMBIOS data (GetSystemFirmwareTable 'RSMB': major
// version at byte 1, minor at byte 2, table length at byte 4, the table from byte 8) of `size`
// bytes; returns the record's result: 0, or 1816 for a major version below 2 (nothing read).
uint32_t fill_smbios_from_raw(const uint8_t* raw, std::size_t size, smbios_info& info);

// The running machine's table through GetSystemFirmwareTable: 1168 when the function or the
// table is missing, 8 when no buffer could be had, else fill_smbios_from_raw's result.
uint32_t read_smbios(smbios_info& info);

// The text without white space at both ends.
std::string trim_text(const std::string& text);

} // namespace zel::machine
