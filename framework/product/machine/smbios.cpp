// smbios.cpp: walking the SMBIOS table (see smbios.h).
#include "framework/product/machine/smbios.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include <windows.h>

namespace zel::machine {

namespace {

// Reads the firmware's SMBIOS table and copies chosen serials, tags and identifiers into an
// smbios_info. read_smbios fetches the raw data, fill_smbios_from_raw checks its header and bounds
// the table, and fill_smbios_info looks up each structure with find_smbios_structure. The field
// helpers then take the values out, resolving text fields through get_smbios_string. Missing
// structures and fields are skipped without an error, so a result of 0 does not mean that every
// field was filled.
constexpr uint32_t not_found = ERROR_NOT_FOUND;  // 1168
constexpr uint32_t old_version = 1816;     // the code the firmware reader has always given
constexpr std::size_t header_size = 8;

// The string named by the byte at `offset` of the formatted area; a field outside the area is
// absent.
void read_text_field(const std::optional<smbios_structure>& structure, std::size_t offset, std::string& text) {
    // The byte at the offset is a string number, not text. A structure of length 8 still has the
    // field at 0x07 but not the one at 0x08. When nothing is found, text keeps its value.
    if (structure && offset < structure->length) {
        get_smbios_string(*structure, structure->begin[offset], text);
    }
}

// Copies all the bytes or none. The 16-byte UUID at 0x08 needs a length of at least 8 + 16 = 24;
// in a shorter structure out is left as it was.
void read_bytes_field(const std::optional<smbios_structure>& structure, std::size_t offset, uint8_t* out,
                      std::size_t count) {
    if (structure && offset + count <= structure->length) {
        std::memcpy(out, structure->begin + offset, count);
    }
}

// Pairs compare the major number first, so 3.0 is at least 2.3 although its minor is lower, while
// 2.1 is not.
bool at_least(uint8_t major, uint8_t minor, uint8_t want_major, uint8_t want_minor) {
    return std::make_pair(major, minor) >= std::make_pair(want_major, want_minor);
}

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

} // namespace

std::string trim_text(const std::string& text) {
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && is_blank(text[first])) {
        ++first;
    }
    // Stops at first, so a text of blanks alone gives an empty result.
    while (last > first && is_blank(text[last - 1])) {
        --last;
    }
    return text.substr(first, last - first);
}

std::optional<smbios_structure> find_smbios_structure(const uint8_t* table, std::size_t length, uint8_t type,
                                                      unsigned instance) {
    unsigned seen = 0;
    // offset never passes length, since end is at most the table's end, so the unsigned
    // subtraction cannot wrap. Fewer than 4 bytes left cannot hold a structure header.
    for (std::size_t offset = 0; length - offset >= 4;) {
        const uint8_t* begin = table + offset;
        const std::size_t formatted = begin[1];
        // The length byte includes the 4-byte header. Refusing smaller values, and those beyond
        // the remaining bytes, keeps the string search inside the table.
        if (formatted < 4 || formatted > length - offset) {
            return std::nullopt;
        }
        const uint8_t* strings = begin + formatted;
        const uint8_t* table_end = table + length;
        // If no double zero follows, the string set runs to the table's end and this structure is
        // the last one visited.
        const uint8_t* end = table_end;
        // Two zeros end the set: the last string's terminator and the empty string. A structure
        // without strings has both right after its formatted area, so one of length 4 at offset 0
        // puts the next at 6.
        for (const uint8_t* at = strings; at + 1 < table_end; ++at) {
            if (at[0] == 0 && at[1] == 0) {
                end = at + 2;
                break;
            }
        }
        // seen grows only when the type matches, so instances are counted within their own type.
        if (begin[0] == type && ++seen == instance) {
            return smbios_structure{begin, formatted, strings, end};
        }
        offset = static_cast<std::size_t>(end - table);
    }
    return std::nullopt;
}

uint32_t get_smbios_string(const smbios_structure& structure, uint8_t number, std::string& text) {
    if (number == 0) {
        return not_found;
    }
    uint8_t current = 1;
    // An empty string ends the set. In the strings "Acme", " X1 " and the final empty one, number
    // 2 gives "X1" and number 3 gives not_found.
    for (const uint8_t* at = structure.strings; at < structure.end && *at != 0; ++current) {
        const auto* terminator = static_cast<const uint8_t*>(std::memchr(at, 0, structure.end - at));
        // A last string without a terminator is taken up to the end of the set.
        const uint8_t* string_end = terminator ? terminator : structure.end;
        if (current == number) {
            text = trim_text(std::string(reinterpret_cast<const char*>(at), string_end - at));
            return 0;
        }
        at = string_end + 1;
    }
    return not_found;
}

// Fields that are not found keep what info already held, and the memory texts are appended to, so
// the record should be fresh.
void fill_smbios_info(uint8_t major, uint8_t minor, const uint8_t* table, std::size_t length, smbios_info& info) {
    const bool v21 = at_least(major, minor, 2, 1);
    const bool v23 = at_least(major, minor, 2, 3);

    const auto system = find_smbios_structure(table, length, 1, 1);
    read_text_field(system, 0x07, info.system_serial);
    if (v21) {
        read_bytes_field(system, 0x08, info.system_uuid, sizeof(info.system_uuid));
    }
    const auto board = find_smbios_structure(table, length, 2, 1);
    read_text_field(board, 0x07, info.board_serial);
    read_text_field(board, 0x08, info.board_asset_tag);
    const auto chassis = find_smbios_structure(table, length, 3, 1);
    read_text_field(chassis, 0x07, info.chassis_serial);
    read_text_field(chassis, 0x08, info.chassis_asset_tag);
    const auto processor = find_smbios_structure(table, length, 4, 1);
    read_bytes_field(processor, 0x08, info.processor_id, sizeof(info.processor_id));
    if (v23) {
        read_text_field(processor, 0x20, info.processor_serial);
        read_text_field(processor, 0x21, info.processor_asset_tag);
        for (unsigned instance = 1; instance <= 255; ++instance) {
            const auto memory = find_smbios_structure(table, length, 17, instance);
            if (!memory) {
                break;
            }
            // New strings for each module: a missing field must add nothing, and reused ones would
            // repeat the previous module's text.
            std::string part, serial, asset;
            read_text_field(memory, 0x1A, part);
            read_text_field(memory, 0x18, serial);
            read_text_field(memory, 0x19, asset);
            info.memory_part_numbers += part;
            info.memory_serials += serial;
            info.memory_asset_tags += asset;
        }
    }
    if (v21) {
        read_text_field(find_smbios_structure(table, length, 22, 1), 0x07, info.battery_serial);
    }
    if (v23) {
        const auto power = find_smbios_structure(table, length, 39, 1);
        read_text_field(power, 0x0A, info.power_supply_model_part_number);
        read_text_field(power, 0x08, info.power_supply_serial);
        read_text_field(power, 0x09, info.power_supply_asset_tag);
    }
}

uint32_t fill_smbios_from_raw(const uint8_t* raw, std::size_t size, smbios_info& info) {
    if (size < header_size) {
        info.result = not_found;
        return info.result;
    }
    if (raw[1] < 2) {
        info.result = old_version;
        return info.result;
    }
    uint32_t table_length;
    std::memcpy(&table_length, raw + 4, sizeof(table_length));
    // The table's own length is not relied on beyond the bytes received: with 100 bytes and a
    // stated length of 4000, only 100 - 8 = 92 are walked.
    const std::size_t length = std::min<std::size_t>(table_length, size - header_size);
    fill_smbios_info(raw[1], raw[2], raw + header_size, length, info);
    info.result = 0;
    return info.result;
}

uint32_t read_smbios(smbios_info& info) {
    using firmware_table_function = UINT(WINAPI*)(DWORD, DWORD, PVOID, DWORD);
    // Looked up at run time, so a system without the function leads to not_found below instead of
    // a program that fails to load.
    const auto get_table = reinterpret_cast<firmware_table_function>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetSystemFirmwareTable"));
    constexpr DWORD provider = 0x52534D42;  // 'RSMB'
    // Called without a buffer, the function returns the size it needs.
    const UINT size = get_table ? get_table(provider, 0, nullptr, 0) : 0;
    if (size == 0) {
        info.result = not_found;
        return info.result;
    }
    std::vector<uint8_t> raw;
    try {
        raw.assign(size + 1024, 0);
    } catch (const std::bad_alloc&) {
        info.result = ERROR_NOT_ENOUGH_MEMORY;
        return info.result;
    }
    const UINT read = get_table(provider, 0, raw.data(), size);
    // A result above size means that the table no longer fits and the buffer was not filled.
    if (read == 0 || read > size) {
        info.result = not_found;
        return info.result;
    }
    // Passes the count actually read, so the spare zero bytes at the buffer's end are not parsed
    // as table data.
    return fill_smbios_from_raw(raw.data(), read, info);
}

} // namespace zel::machine
