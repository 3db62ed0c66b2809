// zip_records.h: the records of a zip archive (PKWARE's .ZIP format) as bytes: the local and
// central headers of an entry in their classic and zip64 forms with the "UT" extended
// timestamps, the data descriptor and the end records. All integers are little-endian.
//
//   std::string bytes;
//   zel::zip::append_local_header(bytes, entry);
//   zel::zip::append_central_header(bytes, entry, zip64_archive);
//   zel::zip::append_end_records(bytes, count, directory_size, directory_offset, zip64_archive);
#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace zel::zip {

inline constexpr uint16_t version_made_by = 0x0B17; // NTFS host, zip format version 2.3
inline constexpr uint16_t version_needed_classic = 20;
inline constexpr uint16_t version_needed_zip64 = 45;

namespace flag {
inline constexpr uint16_t encrypted = 0x0001;
inline constexpr uint16_t maximum_compression = 0x0002; // deflate levels 8 and 9
inline constexpr uint16_t fastest_compression = 0x0004; // deflate levels 1 and 2
inline constexpr uint16_t data_descriptor = 0x0008;
inline constexpr uint16_t utf8_name = 0x0800;
} // namespace flag

namespace method {
inline constexpr uint16_t stored = 0;
inline constexpr uint16_t deflated = 8;
} // namespace method

inline constexpr uint32_t unix_mode_file = 0x8100;      // regular file, owner read
inline constexpr uint32_t unix_mode_directory = 0x4100; // directory, owner read
inline constexpr uint32_t unix_mode_owner_write = 0x0080;

inline constexpr uint64_t max_classic_value = 0xFFFFFFFF; // a 32-bit field holding this means "see zip64"
inline constexpr uint32_t max_classic_entries = 0xFFFF;

// The times of the "UT" block; one the block cannot hold is left out.
struct unix_times {
    std::optional<uint32_t> modified;
    std::optional<uint32_t> accessed;
    std::optional<uint32_t> created;
};

// What the archive records of one added file.
struct ZipEntry {
    uint16_t version_needed = version_needed_classic;
    uint16_t flags = 0;
    uint16_t method = method::deflated;
    uint64_t compressed_size = 0;
    uint64_t uncompressed_size = 0;
    uint32_t dos_date_time = 0; // time in the low half
    uint32_t crc = 0;
    uint32_t external_attributes = 0;
    uint64_t local_header_offset = 0;
    unix_times times{};
    bool zip64_local = false; // the local header has the zip64 form
    std::string name;         // UTF-8, at most 259 bytes
};

// Sizes of the fixed parts.
inline constexpr uint32_t local_header_fixed_size = 30;
inline constexpr uint32_t central_header_fixed_size = 46;
inline constexpr uint32_t local_zip64_block_size = 20;
inline constexpr uint32_t classic_end_size = 22;
inline constexpr uint32_t zip64_end_size = 56 + 20 + 22;

// The bytes of the entry's "UT" block in its local or central header: 0 when it holds no time.
uint32_t times_block_size(const unix_times& times, bool central);

// The local header; its zip64 form (entry.zip64_local) has both 32-bit sizes 0xFFFFFFFF and
// both sizes in a zip64 block after the "UT" block.
void append_local_header(std::string& out, const ZipEntry& entry);

// The data descriptor: signature, CRC and the two sizes (8 bytes each after a zip64 local
// header, else 4).
void append_data_descriptor(std::string& out, const ZipEntry& entry);

// Whether the entry's central header must have the zip64 form even in a classic archive.
bool needs_zip64_central(const ZipEntry& entry);

// The central header: the zip64 form in a zip64 archive and wherever a value needs it.
void append_central_header(std::string& out, const ZipEntry& entry, bool zip64_archive);

// Whether the end records must have the zip64 form even in a classic archive.
bool needs_zip64_end(uint64_t entries, uint64_t directory_size, uint64_t directory_offset);

// The end records: zip64 record, locator and classic record in a zip64 archive (or where the
// values need it), else the classic record alone.
void append_end_records(std::string& out, uint64_t entries, uint64_t directory_size, uint64_t directory_offset,
                        bool zip64_archive);

} // namespace zel::zip
