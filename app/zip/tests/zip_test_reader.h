// zip_test_reader.h: an independent reader of the archives the writer makes, for checking
// them record by record: end records, central headers, local headers, data and descriptors.
//
//   const std::optional<test_zip> zip = read_test_zip(file.read());
//   ASSERT_TRUE(zip);
//   EXPECT_EQ(zip->entries[0].central.flags, 0x0002);
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zel::zip::test_support {

struct test_header {
    uint16_t version_made_by = 0; // central only
    uint16_t version_needed = 0;
    uint16_t flags = 0;
    uint16_t method = 0;
    uint32_t dos_time_date = 0; // time in the low half
    uint32_t crc = 0;
    uint32_t compressed_size32 = 0;
    uint32_t uncompressed_size32 = 0;
    uint32_t external_attributes = 0; // central only
    uint32_t offset32 = 0;            // central only
    std::string name;
    std::string extra;
    std::map<uint16_t, std::string> extra_blocks; // by tag
};

struct test_entry {
    test_header central;
    test_header local;
    uint64_t compressed_size = 0; // from the zip64 block when there is one
    uint64_t uncompressed_size = 0;
    uint64_t offset = 0;
    std::string data;       // the stored or deflated bytes
    std::string descriptor; // the data descriptor's bytes, when flag bit 3 says there is one
};

struct test_zip {
    bool zip64_end = false;
    std::string end_records; // all end records, as bytes
    uint64_t entry_count = 0;
    std::vector<test_entry> entries;
};

// Nothing when a record is missing, malformed or out of place.
std::optional<test_zip> read_test_zip(const std::string& bytes);

uint16_t le16(const std::string& bytes, size_t at);
uint32_t le32(const std::string& bytes, size_t at);
uint64_t le64(const std::string& bytes, size_t at);

} // namespace zel::zip::test_support
