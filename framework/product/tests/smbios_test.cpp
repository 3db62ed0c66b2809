// The SMBIOS walk over hand-built tables: fields by version, strings by number, and damaged or
// short structures that must not lead the reader astray.
#include "framework/product/machine/smbios.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace {

using bytes = std::vector<uint8_t>;
using zel::machine::smbios_info;

// One structure: type, formatted length, the given bytes at their offsets, then the strings.
bytes structure(uint8_t type, uint8_t length, std::initializer_list<std::pair<uint8_t, uint8_t>> fields,
                std::initializer_list<std::string> strings) {
    // The formatted area starts as zeros, so a string field the caller leaves out holds 0 and
    // names no string. The length must be at least 2, and every offset in fields must lie below
    // it, because the writes are unchecked.
    bytes out(length, 0);
    out[0] = type;
    out[1] = length;
    for (const auto& [offset, value] : fields) {
        out[offset] = value;
    }
    for (const std::string& text : strings) {
        out.insert(out.end(), text.begin(), text.end());
        out.push_back(0);
    }
    // The last string's own zero and the closing zero form the double zero that ends a set.
    // Without strings there is no such first zero, so it is added here: structure(127, 4, {}, {})
    // gives 4 + 2 = 6 bytes.
    if (strings.size() == 0) {
        out.push_back(0);
    }
    out.push_back(0);
    return out;
}

// Works on its own copy and writes a rising run, which shows a shifted or shortened read: offset
// 0x08, first 0xA0, count 8 puts A0 to A7 at 0x08 to 0x0F. The run must fit inside s.
bytes with_bytes(bytes s, uint8_t offset, uint8_t first, uint8_t count) {
    for (uint8_t index = 0; index < count; ++index) {
        s[offset + index] = static_cast<uint8_t>(first + index);
    }
    return s;
}

// Every structure the record reads, each naming strings 1 and 2 (and 3) where it has them.
bytes full_table() {
    bytes table;
    const auto add = [&](const bytes& s) { table.insert(table.end(), s.begin(), s.end()); };
    add(structure(0, 0x18, {}, {"BIOS vendor"}));
    add(with_bytes(structure(1, 0x1B, {{0x04, 1}, {0x07, 2}}, {"Maker", "  SYS1  "}), 0x08, 0x00, 16));
    add(structure(2, 0x0F, {{0x07, 1}, {0x08, 2}}, {"BRD", "BoardTag"}));
    // Here the serial is string 2 and the asset tag string 1, so a reader that took strings by
    // position instead of by number would swap them.
    add(structure(3, 0x15, {{0x07, 2}, {0x08, 1}}, {"CHA", "ChassisSerial"}));
    add(with_bytes(structure(4, 0x23, {{0x20, 1}, {0x21, 2}}, {"CPUSerial", "CPUTag"}), 0x08, 0xA0, 8));
    // The two type 17 structures stand apart, with a type 16 between them, so collecting both
    // means walking on past other types.
    add(structure(17, 0x1B, {{0x18, 1}, {0x19, 2}, {0x1A, 3}}, {"S1", "T1", "AB"}));
    add(structure(16, 0x0F, {}, {}));
    add(structure(17, 0x1B, {{0x18, 2}, {0x19, 0}, {0x1A, 1}}, {"CD", "S2"}));
    add(structure(22, 0x1A, {{0x07, 1}}, {"BAT"}));
    // The last structure with data; reading its strings proves that the walk got through
    // everything before it.
    add(structure(39, 0x16, {{0x08, 1}, {0x09, 2}, {0x0A, 3}}, {"PSUS", "PSUT", "PSUM"}));
    add(structure(127, 4, {}, {}));
    return table;
}

// The version comes in separately from the table, so one table can be read under several claimed
// versions.
smbios_info read(const bytes& table, uint8_t major, uint8_t minor) {
    smbios_info info;
    zel::machine::fill_smbios_info(major, minor, table.data(), table.size(), info);
    return info;
}

// Takes a fixed 16 bytes, since a UUID may contain zeros; the one in full_table() even starts with
// one.
std::string uuid_of(const smbios_info& info) {
    return std::string(reinterpret_cast<const char*>(info.system_uuid), 16);
}

std::string processor_id_of(const smbios_info& info) {
    return std::string(reinterpret_cast<const char*>(info.processor_id), 8);
}

TEST(smbios, fields_of_version_2_3) {
    const smbios_info info = read(full_table(), 2, 3);
    EXPECT_EQ(info.system_serial, "SYS1") << "trimmed";
    // The explicit length is needed because the literal begins with a zero byte and would
    // otherwise make an empty string.
    EXPECT_EQ(uuid_of(info), std::string("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f", 16));
    EXPECT_EQ(info.board_serial, "BRD");
    EXPECT_EQ(info.board_asset_tag, "BoardTag");
    EXPECT_EQ(info.chassis_serial, "ChassisSerial");
    EXPECT_EQ(info.chassis_asset_tag, "CHA");
    EXPECT_EQ(processor_id_of(info), "\xA0\xA1\xA2\xA3\xA4\xA5\xA6\xA7");
    EXPECT_EQ(info.processor_serial, "CPUSerial");
    EXPECT_EQ(info.processor_asset_tag, "CPUTag");
    // Values of all type 17 structures are joined in table order without a separator: "AB" from
    // the first and "CD" from the second.
    EXPECT_EQ(info.memory_part_numbers, "ABCD");
    EXPECT_EQ(info.memory_serials, "S1S2");
    EXPECT_EQ(info.memory_asset_tags, "T1") << "string 0 is no string";
    EXPECT_EQ(info.battery_serial, "BAT");
    EXPECT_EQ(info.power_supply_serial, "PSUS");
    EXPECT_EQ(info.power_supply_asset_tag, "PSUT");
    EXPECT_EQ(info.power_supply_model_part_number, "PSUM");
}

TEST(smbios, older_versions_leave_newer_fields_out) {
    struct row {
        uint8_t major, minor;
        bool uuid_and_battery;  // 2.1 and later
        bool processor_memory_power;  // 2.3 and later
    };
    // In 3.0 the minor number is below 3 and yet every field is expected, so the minor number
    // counts only together with the major one.
    const row rows[] = {{2, 0, false, false}, {2, 1, true, false}, {2, 2, true, false}, {2, 3, true, true},
                        {3, 0, true, true}};
    for (const row& r : rows) {
        const smbios_info info = read(full_table(), r.major, r.minor);
        const std::string label = std::to_string(r.major) + "." + std::to_string(r.minor);
        EXPECT_EQ(info.system_serial, "SYS1") << label;
        EXPECT_EQ(processor_id_of(info), "\xA0\xA1\xA2\xA3\xA4\xA5\xA6\xA7") << label;
        // Bytes 1 to 15 of the table's UUID are not zero, so 16 zeros can only mean that the field
        // was left unread.
        EXPECT_EQ(uuid_of(info) != std::string(16, '\0'), r.uuid_and_battery) << label;
        EXPECT_EQ(info.battery_serial.empty(), !r.uuid_and_battery) << label;
        EXPECT_EQ(info.processor_serial.empty(), !r.processor_memory_power) << label;
        EXPECT_EQ(info.memory_part_numbers.empty(), !r.processor_memory_power) << label;
        EXPECT_EQ(info.power_supply_serial.empty(), !r.processor_memory_power) << label;
    }
}

TEST(smbios, fields_beyond_a_short_structure_are_absent) {
    // A type 4 of the 2.0 layout (0x1A bytes) in a table that claims 2.3: offsets 0x20 and 0x21
    // lie in the string set, whose bytes would name string 1 and 2.
    const bytes table = with_bytes(structure(4, 0x1A, {}, {std::string("ABCDEF\x01\x02", 8), "second"}), 0x08, 0xA0, 8);
    // The strings start at 0x1A and "ABCDEF" fills 0x1A to 0x1F, which puts the bytes 1 and 2 at
    // 0x20 and 0x21. A reader that ignored the structure's length would return "second" as the
    // asset tag.
    const smbios_info info = read(table, 2, 3);
    EXPECT_EQ(info.processor_serial, "");
    EXPECT_EQ(info.processor_asset_tag, "");
    EXPECT_EQ(processor_id_of(info), "\xA0\xA1\xA2\xA3\xA4\xA5\xA6\xA7");
    // A type 1 too short for its UUID keeps the serial.
    const smbios_info short_system = read(structure(1, 0x10, {{0x07, 1}}, {"SYS"}), 2, 4);
    EXPECT_EQ(short_system.system_serial, "SYS");
    // The UUID takes 0x08 to 0x17, but this structure ends at 0x0F. Half of it is present, and
    // none of it may be copied.
    EXPECT_EQ(uuid_of(short_system), std::string(16, '\0'));
}

TEST(smbios, string_numbers) {
    // The empty third string adds just a zero, which follows the zero of the second string and so
    // already ends the set. That is why number 3 is not found below.
    const bytes s = structure(2, 0x0F, {}, {"one", "  two ", ""});
    const auto found = zel::machine::find_smbios_structure(s.data(), s.size(), 2, 1);
    ASSERT_TRUE(found);
    struct row {
        uint8_t number;
        uint32_t code;
        const char* text;
    };
    const row rows[] = {{1, 0, "one"}, {2, 0, "two"}, {0, 1168, "kept"}, {3, 1168, "kept"}, {200, 1168, "kept"}};
    for (const row& r : rows) {
        // Preset so that the rows with code 1168 can show that a failed lookup leaves the caller's
        // text alone.
        std::string text = "kept";
        EXPECT_EQ(zel::machine::get_smbios_string(*found, r.number, text), r.code) << int{r.number};
        EXPECT_EQ(text, r.text) << int{r.number};
    }
}

TEST(smbios, walk_counts_instances_and_stops_at_damage) {
    const bytes table = full_table();
    // Instances count from 1, and the table has two structures of type 17.
    EXPECT_TRUE(zel::machine::find_smbios_structure(table.data(), table.size(), 17, 2));
    EXPECT_FALSE(zel::machine::find_smbios_structure(table.data(), table.size(), 17, 3));
    EXPECT_FALSE(zel::machine::find_smbios_structure(table.data(), table.size(), 5, 1));

    struct row {
        const char* name;
        bytes table;
    };
    bytes cut = full_table();
    // Cuts 365 bytes to 182, which is inside the formatted area of type 4: it starts at byte 149
    // and needs 35 bytes.
    cut.resize(cut.size() / 2);
    bytes bad_length = full_table();
    bad_length[1] = 2;  // the first structure claims a formatted area shorter than its header
    bytes overlong = full_table();
    overlong[1] = 0xFF;  // ... or longer than the table
    const row rows[] = {{"cut in half", cut}, {"length below 4", bad_length}, {"length beyond the table", overlong}};
    for (const row& r : rows) {
        const smbios_info info = read(r.table, 2, 3);
        // Type 39 comes after the damage in each of these tables, so its absence shows that the
        // walk did not carry on past it.
        EXPECT_EQ(info.power_supply_serial, "") << r.name;
        EXPECT_FALSE(zel::machine::find_smbios_structure(r.table.data(), r.table.size(), 39, 1)) << r.name;
    }
    // A string set without its final double zero ends at the table's end.
    const bytes open_strings = {2, 0x09, 0, 0, 0, 0, 0, 1, 0, 'A', 'B'};
    const smbios_info info = read(open_strings, 2, 3);
    // The length 0x09 puts the strings at byte 9, and offset 0x07 names string 1, so the two
    // remaining bytes are the whole string.
    EXPECT_EQ(info.board_serial, "AB");
}

TEST(smbios, raw_firmware_data) {
    const bytes table = full_table();
    // Builds an 8-byte header in front of the table: major version in byte 1, minor in byte 2,
    // table length in bytes 4 to 7. The length is a parameter so that it can differ from the real
    // size.
    const auto raw = [&](uint8_t major, uint8_t minor, uint32_t length) {
        bytes out = {0, major, minor, 0, 0, 0, 0, 0};
        std::memcpy(out.data() + 4, &length, 4);
        out.insert(out.end(), table.begin(), table.end());
        return out;
    };
    smbios_info info;
    const bytes current = raw(2, 7, static_cast<uint32_t>(table.size()));
    EXPECT_EQ(zel::machine::fill_smbios_from_raw(current.data(), current.size(), info), 0u);
    EXPECT_EQ(info.result, 0u);
    EXPECT_EQ(info.power_supply_serial, "PSUS");

    smbios_info old;
    const bytes version_1 = raw(1, 9, static_cast<uint32_t>(table.size()));
    // The table itself is intact; major version 1 alone causes the refusal, and no field is
    // filled.
    EXPECT_EQ(zel::machine::fill_smbios_from_raw(version_1.data(), version_1.size(), old), 1816u);
    EXPECT_EQ(old.system_serial, "");

    // A header claiming more than was delivered reads only what is there.
    smbios_info bounded;
    const bytes overclaimed = raw(2, 3, 0x7FFFFFFF);
    EXPECT_EQ(zel::machine::fill_smbios_from_raw(overclaimed.data(), overclaimed.size(), bounded), 0u);
    EXPECT_EQ(bounded.battery_serial, "BAT");

    smbios_info tiny;
    // Seven bytes are one short of the header, so not even the length field is complete.
    EXPECT_EQ(zel::machine::fill_smbios_from_raw(current.data(), 7, tiny), 1168u);
}

} // namespace
