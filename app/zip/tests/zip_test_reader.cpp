/*
 * Parses an archive held in memory, working backwards from its end. The end records give the
 * position and size of the central directory, each central header leads to its local header, and
 * that leads to the data and an optional descriptor. One failed check at any level rejects the
 * whole archive. The little-endian readers do no bounds checks, so the functions here compare
 * positions with the size before reading.
 */
#include "app/zip/tests/zip_test_reader.h"

namespace zel::zip::test_support {

uint16_t le16(const std::string& bytes, size_t at) {
    // Each char goes through uint8_t first, because a signed char of 0x80 or more would spread its
    // sign into the high byte. Bytes 34 12 give 0x1234.
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8);
}

uint32_t le32(const std::string& bytes, size_t at) {
    // The high half is widened before the shift; as a promoted int, a value of 0x8000 or more
    // would not fit.
    return le16(bytes, at) | uint32_t{le16(bytes, at + 2)} << 16;
}

uint64_t le64(const std::string& bytes, size_t at) {
    return le32(bytes, at) | uint64_t{le32(bytes, at + 4)} << 32;
}

namespace {

bool signature_at(const std::string& bytes, size_t at, char third, char fourth) {
    return at + 4 <= bytes.size() && bytes.compare(at, 4, std::string{'P', 'K', third, fourth}) == 0;
}

// Each block is a 2-byte tag, a 2-byte size and that many bytes. The blocks must fill the field
// exactly: one to three leftover bytes, or a size running past the end, fail. When a tag repeats,
// the last block wins.
bool split_extra(test_header& header) {
    for (size_t at = 0; at < header.extra.size();) {
        if (at + 4 > header.extra.size()) {
            return false;
        }
        const uint16_t size = le16(header.extra, at + 2);
        if (at + 4 + size > header.extra.size()) {
            return false;
        }
        header.extra_blocks[le16(header.extra, at)] = header.extra.substr(at + 4, size);
        at += 4 + size;
    }
    return true;
}

// A header's common fields from `at` (just after the signature's version fields).
std::optional<size_t> read_central(const std::string& bytes, size_t at, test_header& h) {
    // 46 is the fixed part of a central header; name, extra field and comment follow it.
    if (!signature_at(bytes, at, 1, 2) || at + 46 > bytes.size()) {
        return std::nullopt;
    }
    h.version_made_by = le16(bytes, at + 4);
    h.version_needed = le16(bytes, at + 6);
    h.flags = le16(bytes, at + 8);
    h.method = le16(bytes, at + 10);
    h.dos_time_date = le32(bytes, at + 12);
    h.crc = le32(bytes, at + 16);
    h.compressed_size32 = le32(bytes, at + 20);
    h.uncompressed_size32 = le32(bytes, at + 24);
    const size_t name_length = le16(bytes, at + 28);
    const size_t extra_length = le16(bytes, at + 30);
    const size_t comment_length = le16(bytes, at + 32);
    h.external_attributes = le32(bytes, at + 38);
    h.offset32 = le32(bytes, at + 42);
    // Checked before the substr calls, which would otherwise shorten a truncated name or extra
    // field without an error.
    if (at + 46 + name_length + extra_length + comment_length > bytes.size()) {
        return std::nullopt;
    }
    h.name = bytes.substr(at + 46, name_length);
    h.extra = bytes.substr(at + 46 + name_length, extra_length);
    if (!split_extra(h)) {
        return std::nullopt;
    }
    // Skips the comment as well, so the result is where the next central header starts.
    return at + 46 + name_length + extra_length + comment_length;
}

std::optional<size_t> read_local(const std::string& bytes, size_t at, test_header& h) {
    if (!signature_at(bytes, at, 3, 4) || at + 30 > bytes.size()) {
        return std::nullopt;
    }
    h.version_needed = le16(bytes, at + 4);
    h.flags = le16(bytes, at + 6);
    h.method = le16(bytes, at + 8);
    h.dos_time_date = le32(bytes, at + 10);
    h.crc = le32(bytes, at + 14);
    h.compressed_size32 = le32(bytes, at + 18);
    h.uncompressed_size32 = le32(bytes, at + 22);
    const size_t name_length = le16(bytes, at + 26);
    const size_t extra_length = le16(bytes, at + 28);
    if (at + 30 + name_length + extra_length > bytes.size()) {
        return std::nullopt;
    }
    h.name = bytes.substr(at + 30, name_length);
    h.extra = bytes.substr(at + 30 + name_length, extra_length);
    if (!split_extra(h)) {
        return std::nullopt;
    }
    // The entry's data begins here, straight after the 30 fixed bytes, the name and the extra
    // field.
    return at + 30 + name_length + extra_length;
}

// Sizes and offset, taking the zip64 block's values where the 32-bit fields say so.
bool resolve_sizes(test_entry& e) {
    const test_header& c = e.central;
    const auto block = c.extra_blocks.find(1);
    size_t at = 0;
    // The zip64 block holds only the values whose 32-bit field is 0xFFFFFFFF, packed in a fixed
    // order, so the position moves only when a value is taken. If just the offset is marked, it
    // sits at byte 0 of the block; if both sizes are marked too, at byte 16.
    const auto take = [&](uint32_t value32, uint64_t& value) {
        if (value32 != 0xFFFFFFFF) {
            value = value32;
            return true;
        }
        if (block == c.extra_blocks.end() || at + 8 > block->second.size()) {
            return false;
        }
        value = le64(block->second, at);
        at += 8;
        return true;
    };
    // The order of these calls is the order of the values in the block and must not change.
    return take(c.uncompressed_size32, e.uncompressed_size) && take(c.compressed_size32, e.compressed_size) &&
           take(c.offset32, e.offset);
}

} // namespace

std::optional<test_zip> read_test_zip(const std::string& bytes) {
    // The end record must be the very last 22 bytes, so an archive with a trailing comment is
    // rejected.
    if (bytes.size() < 22 || !signature_at(bytes, bytes.size() - 22, 5, 6)) {
        return std::nullopt;
    }
    test_zip zip;
    const size_t classic = bytes.size() - 22;
    uint64_t directory_size = le32(bytes, classic + 12);
    uint64_t directory_offset = le32(bytes, classic + 16);
    zip.entry_count = le16(bytes, classic + 10);
    zip.end_records = bytes.substr(classic);
    // A 20-byte locator right before the end record announces zip64. It points to the 56-byte
    // zip64 end record, which must touch the locator, and whose count, size and offset then
    // replace the classic ones.
    if (classic >= 20 && signature_at(bytes, classic - 20, 6, 7)) {
        const uint64_t record = le64(bytes, classic - 20 + 8);
        if (record + 56 != classic - 20 || !signature_at(bytes, record, 6, 6)) {
            return std::nullopt;
        }
        zip.zip64_end = true;
        zip.entry_count = le64(bytes, record + 32);
        directory_size = le64(bytes, record + 40);
        directory_offset = le64(bytes, record + 48);
        zip.end_records = bytes.substr(record);
    }
    const size_t end_start = bytes.size() - zip.end_records.size();
    // The directory must end exactly where the first end record starts: with offset 1000 and size
    // 120, that is byte 1120.
    if (directory_offset + directory_size != end_start) {
        return std::nullopt;
    }
    size_t at = directory_offset;
    for (uint64_t i = 0; i < zip.entry_count; ++i) {
        test_entry e;
        const std::optional<size_t> next = read_central(bytes, at, e.central);
        if (!next || !resolve_sizes(e)) {
            return std::nullopt;
        }
        at = *next;
        const std::optional<size_t> data = read_local(bytes, e.offset, e.local);
        // Entry data lies before the directory, so data reaching into it is rejected.
        if (!data || *data + e.compressed_size > directory_offset) {
            return std::nullopt;
        }
        e.data = bytes.substr(*data, e.compressed_size);
        if ((e.local.flags & 0x0008) != 0) {
            const size_t descriptor = *data + e.compressed_size;
            // A descriptor is a signature, a CRC and two sizes: 16 bytes with 4-byte sizes, 24
            // with 8-byte ones. A zip64 block in the local header selects the longer form.
            const size_t size = e.local.extra_blocks.count(1) != 0 ? 24 : 16;
            if (!signature_at(bytes, descriptor, 7, 8) || descriptor + size > directory_offset) {
                return std::nullopt;
            }
            e.descriptor = bytes.substr(descriptor, size);
        }
        zip.entries.push_back(std::move(e));
    }
    // The counted headers must use up the directory completely, with no bytes left over.
    if (at != end_start) {
        return std::nullopt;
    }
    return zip;
}

} // namespace zel::zip::test_support
