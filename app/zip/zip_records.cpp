/*
 * Builds the records of a zip archive by appending bytes to the caller's string; no state is kept
 * between calls, and nothing here touches a file. The put functions lay down integers lowest byte
 * first, and the append functions string them together in the order the format fixes. An entry's
 * zip64_local decides the form of its local header and data descriptor, and forces the zip64 form
 * on its central header. Headers state the length of their extra blocks before the blocks follow,
 * so the size calculations and the code writing the blocks must change together.
 */
#include "app/zip/zip_records.h"

#include <vector>

namespace zel::zip {
namespace {

// Keeps the low 16 bits and drops the rest without notice: 0x12345 goes out as 45 23. put32 relies
// on this for its low half.
void put16(std::string& out, uint32_t value) {
    out.push_back(static_cast<char>(value));
    out.push_back(static_cast<char>(value >> 8));
}

void put32(std::string& out, uint32_t value) {
    put16(out, value);
    put16(out, value >> 16);
}

void put64(std::string& out, uint64_t value) {
    put32(out, static_cast<uint32_t>(value));
    put32(out, static_cast<uint32_t>(value >> 32));
}

void put_signature(std::string& out, char third, char fourth) {
    out += 'P';
    out += 'K';
    out += third;
    out += fourth;
}

constexpr uint16_t zip64_tag = 0x0001;
constexpr uint32_t block_header_size = 4; // tag and data size

// One bit for each time present: modified 1, accessed 2, created 4, so all three give 7.
uint8_t times_flags(const unix_times& times) {
    return (times.modified ? 1 : 0) | (times.accessed ? 2 : 0) | (times.created ? 4 : 0);
}

// The times the block carries, in order: locally every one present, centrally only the
// modification time (the central copy still has the local flags).
std::vector<uint32_t> carried_times(const unix_times& times, bool central) {
    std::vector<uint32_t> carried;
    for (const std::optional<uint32_t>& time : {times.modified, times.accessed, times.created}) {
        if (time) {
            carried.push_back(*time);
        }
        // Stops after the modification time whether or not it is present: with an access time
        // alone, the central block holds flags 2 and no time, 5 bytes in all.
        if (central) {
            break;
        }
    }
    return carried;
}

void put_times_block(std::string& out, const unix_times& times, bool central) {
    const uint32_t size = times_block_size(times, central);
    if (size == 0) {
        return;
    }
    out += 'U';
    out += 'T';
    // The size field leaves out the tag and itself: three local times make a 17-byte block with 13
    // written here, the central copy 9 bytes with 5.
    put16(out, size - block_header_size);
    out += static_cast<char>(times_flags(times));
    for (const uint32_t time : carried_times(times, central)) {
        put32(out, time);
    }
}

bool too_big(uint64_t value) {
    // Equality counts as too big: a size of exactly 0xFFFFFFFF would fit the field but be read as
    // the marker.
    return value >= max_classic_value;
}

uint32_t classic_or_marker(uint64_t value) {
    return too_big(value) ? static_cast<uint32_t>(max_classic_value) : static_cast<uint32_t>(value);
}

} // namespace

uint32_t times_block_size(const unix_times& times, bool central) {
    // A block without any time says nothing: it is left out.
    if (times_flags(times) == 0) {
        return 0;
    }
    return block_header_size + 1 + 4 * static_cast<uint32_t>(carried_times(times, central).size());
}

void append_local_header(std::string& out, const ZipEntry& entry) {
    const bool zip64 = entry.zip64_local;
    put_signature(out, 3, 4);
    put16(out, zip64 ? version_needed_zip64 : entry.version_needed);
    put16(out, entry.flags);
    put16(out, entry.method);
    put32(out, entry.dos_date_time);
    put32(out, entry.crc);
    // Without zip64_local both sizes are cut to their low 32 bits, so the flag has to be set
    // before this call for an entry whose size may reach 0xFFFFFFFF. The two forms differ by 20
    // bytes, so a header rewritten in place must keep the form it had.
    put32(out, zip64 ? static_cast<uint32_t>(max_classic_value) : static_cast<uint32_t>(entry.compressed_size));
    put32(out, zip64 ? static_cast<uint32_t>(max_classic_value) : static_cast<uint32_t>(entry.uncompressed_size));
    put16(out, static_cast<uint32_t>(entry.name.size()));
    put16(out, times_block_size(entry.times, false) + (zip64 ? local_zip64_block_size : 0));
    out += entry.name;
    put_times_block(out, entry.times, false);
    if (zip64) {
        put16(out, zip64_tag);
        put16(out, 16);
        // Uncompressed comes first in the zip64 block, the reverse of the fixed fields above and
        // of the data descriptor.
        put64(out, entry.uncompressed_size);
        put64(out, entry.compressed_size);
    }
}

void append_data_descriptor(std::string& out, const ZipEntry& entry) {
    put_signature(out, 7, 8);
    put32(out, entry.crc);
    // Follows the form of the local header, not the size of the values: 24 bytes with the
    // signature after a zip64 header, else 16.
    if (entry.zip64_local) {
        put64(out, entry.compressed_size);
        put64(out, entry.uncompressed_size);
    } else {
        put32(out, static_cast<uint32_t>(entry.compressed_size));
        put32(out, static_cast<uint32_t>(entry.uncompressed_size));
    }
}

bool needs_zip64_central(const ZipEntry& entry) {
    return entry.zip64_local || too_big(entry.compressed_size) || too_big(entry.uncompressed_size) ||
           too_big(entry.local_header_offset);
}

void append_central_header(std::string& out, const ZipEntry& entry, bool zip64_archive) {
    const bool zip64 = zip64_archive || needs_zip64_central(entry);
    const bool big_compressed = too_big(entry.compressed_size);
    const bool big_offset = too_big(entry.local_header_offset);
    // The uncompressed size always goes into the block; the others only when they need it.
    const uint32_t zip64_block = 4 + 8 + (big_compressed ? 8 : 0) + (big_offset ? 8 : 0);

    put_signature(out, 1, 2);
    put16(out, version_made_by);
    put16(out, zip64 ? version_needed_zip64 : entry.version_needed);
    put16(out, entry.flags);
    put16(out, entry.method);
    put32(out, entry.dos_date_time);
    put32(out, entry.crc);
    put32(out, classic_or_marker(entry.compressed_size));
    // The marker tells a reader to take the value from the block. The block holds the uncompressed
    // size in every zip64 header, so the marker stands here even for a 10-byte file; the
    // compressed size and the offset get theirs just when they are in the block.
    put32(out, zip64 ? static_cast<uint32_t>(max_classic_value) : static_cast<uint32_t>(entry.uncompressed_size));
    put16(out, static_cast<uint32_t>(entry.name.size()));
    put16(out, times_block_size(entry.times, true) + (zip64 ? zip64_block : 0));
    put16(out, 0); // comment length
    put16(out, 0); // disk number start
    put16(out, 0); // internal attributes
    put32(out, entry.external_attributes);
    put32(out, classic_or_marker(entry.local_header_offset));
    out += entry.name;
    put_times_block(out, entry.times, true);
    if (zip64) {
        put16(out, zip64_tag);
        // An entry of 5 GB packed to 1 GB at offset 6 GB has a 20-byte block and 16 here:
        // uncompressed size and offset. Values left out take no room, so their order must stay.
        put16(out, zip64_block - 4);
        put64(out, entry.uncompressed_size);
        if (big_compressed) {
            put64(out, entry.compressed_size);
        }
        if (big_offset) {
            put64(out, entry.local_header_offset);
        }
    }
}

bool needs_zip64_end(uint64_t entries, uint64_t directory_size, uint64_t directory_offset) {
    return entries >= max_classic_entries || too_big(directory_size) || too_big(directory_offset);
}

void append_end_records(std::string& out, uint64_t entries, uint64_t directory_size, uint64_t directory_offset,
                        bool zip64_archive) {
    const bool zip64 = zip64_archive || needs_zip64_end(entries, directory_size, directory_offset);
    if (zip64) {
        put_signature(out, 6, 6);
        // The record has 56 bytes; the 4 of the signature and the 8 of this field are not counted.
        put64(out, 44); // size of the rest of the record
        put16(out, version_made_by);
        put16(out, version_needed_zip64);
        put32(out, 0); // this disk
        put32(out, 0); // disk of the central directory
        // The count goes out twice, for this disk and for the whole archive, which are the same
        // with a single disk.
        put64(out, entries);
        put64(out, entries);
        put64(out, directory_size);
        put64(out, directory_offset);

        put_signature(out, 6, 7);
        put32(out, 0);                                // disk of the zip64 record
        // Holds only if these records are written directly after the directory: one of 500 bytes
        // at offset 1000 puts the zip64 record at 1500.
        put64(out, directory_offset + directory_size); // the zip64 record follows the directory
        put32(out, 1);                                // total disks
    }
    // A count that does not fit is 0xFFFF ("see the zip64 record"), never its low 16 bits:
    // unzip and 7-Zip reject an archive whose count wrapped.
    const uint32_t classic_count = entries < max_classic_entries ? static_cast<uint32_t>(entries) : max_classic_entries;
    put_signature(out, 5, 6);
    put16(out, 0); // this disk
    put16(out, 0); // disk of the central directory
    put16(out, classic_count);
    put16(out, classic_count);
    // In the zip64 form size and offset are markers even when they would fit, while the count
    // above stays real as long as it is below 0xFFFF.
    put32(out, zip64 ? static_cast<uint32_t>(max_classic_value) : static_cast<uint32_t>(directory_size));
    put32(out, zip64 ? static_cast<uint32_t>(max_classic_value) : static_cast<uint32_t>(directory_offset));
    put16(out, 0); // comment length
}

} // namespace zel::zip
