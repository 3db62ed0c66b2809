// The product id of a mapped image: the three failures on synthetic images, the walk of a real
// resource directory, and this executable's own "ProductId".
#include "framework/product/identity/image_product_id.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <windows.h>

namespace {

using zel::product::product_id_read;

// Lays out small 32-bit images in memory as the loader would map them, so that an RVA is simply an
// offset from the base, and reads the product id back from them. The version block inside comes
// from this executable's own resources, which keeps its format real while the headers and
// directories vary. The last test leaves the synthetic images and compares the id read from the
// running module with what the system's version functions find in the file on disk.
constexpr uint32_t nt_offset = 0x80;
// The tables have 0x400 bytes before the version block at 0x1400; the last of them, the 16-byte
// data entry at 0x300, ends at 0x310.
constexpr uint32_t resources_rva = 0x1000;
constexpr uint32_t version_block_rva = 0x1400;
// Set in an entry's second field, it says that the offset leads to another directory and not to a
// data entry: 0x80000100 is the directory at 0x100.
constexpr uint32_t directory_flag = 0x80000000;

// This executable's own version block, as windres wrote it ("ProductId" velmora-av).
std::vector<uint8_t> own_version_block() {
    // Type 16 is RT_VERSION, the same number the rows below use for a version resource.
    const HRSRC resource = FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(16));
    const HGLOBAL loaded = LoadResource(nullptr, resource);
    const auto* data = static_cast<const uint8_t*>(LockResource(loaded));
    return std::vector<uint8_t>(data, data + SizeofResource(nullptr, resource));
}

// A mapped 32-bit image laid out by hand: headers, then a resource directory with the given
// type ids (each with one name and one language), the last of which holds the version block.
class synthetic_image {
public:
    // The buffer is counted in 32-bit words. The division drops up to three bytes of the block,
    // which the extra word makes up for; the block starts at 0x1400, well inside the first 0x2000
    // bytes.
    synthetic_image(uint32_t directory_count, uint32_t resource_size, const std::vector<uint16_t>& types,
                    const std::vector<uint8_t>& block)
        : memory_(0x2000 / 4 + block.size() / 4 + 1, 0) {
        auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base());
        dos->e_magic = IMAGE_DOS_SIGNATURE;
        dos->e_lfanew = nt_offset;
        auto* nt = reinterpret_cast<IMAGE_NT_HEADERS32*>(base() + nt_offset);
        nt->Signature = IMAGE_NT_SIGNATURE;
        nt->FileHeader.Machine = IMAGE_FILE_MACHINE_I386;
        nt->FileHeader.SizeOfOptionalHeader = sizeof(IMAGE_OPTIONAL_HEADER32);
        nt->OptionalHeader.Magic = IMAGE_NT_OPTIONAL_HDR32_MAGIC;
        nt->OptionalHeader.NumberOfRvaAndSizes = directory_count;
        // The slot is filled whatever directory_count says, because the header structure has room
        // for 16. Only the count tells a reader whether the slot is valid.
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_RESOURCE] = {resources_rva, resource_size};

        // Root with one entry per type at 0; names at 0x100, languages at 0x200, data at 0x300.
        directory(0, types.size());
        for (std::size_t index = 0; index < types.size(); ++index) {
            // Every type leads to the same names table and so to the same block. With types 3 and
            // 14 a version block is therefore still reachable, and only the type id can rule it
            // out.
            entry(0, index, types[index], 0x100 | directory_flag);
        }
        directory(0x100, 1);
        entry(0x100, 0, 1, 0x200 | directory_flag);
        directory(0x200, 1);
        // No flag here: the language entry is the leaf and points at the data entry.
        entry(0x200, 0, 0x409, 0x300);
        // The first field is an RVA from the image base, unlike the offsets in the directories,
        // which count from the start of the resource section.
        const uint32_t data_entry[] = {version_block_rva, static_cast<uint32_t>(block.size()), 0, 0};
        std::memcpy(base() + resources_rva + 0x300, data_entry, sizeof(data_entry));
        std::memcpy(base() + version_block_rva, block.data(), block.size());
    }

    uint8_t* base() { return reinterpret_cast<uint8_t*>(memory_.data()); }
    // A found id points into memory_, so the image must outlive the result.
    product_id_read read() { return zel::product::read_product_id_from_image(base()); }

private:
    void directory(uint32_t offset, std::size_t ids) {
        IMAGE_RESOURCE_DIRECTORY header = {};
        // The count of named entries stays 0, so the id entries start right after the header.
        header.NumberOfIdEntries = static_cast<WORD>(ids);
        std::memcpy(base() + resources_rva + offset, &header, sizeof(header));
    }
    void entry(uint32_t directory_offset, std::size_t index, uint32_t id, uint32_t target) {
        const uint32_t raw[] = {id, target};
        // 16 is the size of the directory header and 8 that of an entry: entry 1 of the root lies
        // at 0x1000 + 16 + 8 = 0x1018.
        std::memcpy(base() + resources_rva + directory_offset + 16 + index * 8, raw, sizeof(raw));
    }

    // Words rather than bytes, for the alignment the header structures need when they are cast
    // onto the buffer.
    std::vector<uint32_t> memory_;
};

TEST(image_product_id, failures_of_the_image_checks) {
    const std::vector<uint8_t> block = own_version_block();
    // The same size as the real block, so that only the content differs.
    const std::vector<uint8_t> no_strings(block.size(), 0);
    struct row {
        const char* name;
        uint32_t directory_count;
        uint32_t resource_size;
        std::vector<uint16_t> types;
        const std::vector<uint8_t>* block;
        const wchar_t* expected;
    };
    // The resource directory has index 2, so a count of 2 (indexes 0 and 1) just misses it. In the
    // row with size 0 the tables are still in place, and the size alone decides.
    const row rows[] = {
        {"two data directories", 2, 0x1000, {16}, &block, zel::product::no_resource_section_text},
        {"no data directories", 0, 0x1000, {16}, &block, zel::product::no_resource_section_text},
        {"empty resource section", 16, 0, {16}, &block, zel::product::empty_resource_section_text},
        {"no version resource", 16, 0x1000, {3, 14}, &block, zel::product::no_product_id_text},
        {"version block without strings", 16, 0x1000, {16}, &no_strings, zel::product::no_product_id_text},
    };
    for (const row& r : rows) {
        synthetic_image image(r.directory_count, r.resource_size, r.types, *r.block);
        const product_id_read id = image.read();
        EXPECT_FALSE(id.found) << r.name;
        EXPECT_STREQ(id.text, r.expected) << r.name;
    }
    // The rows compare with these same constants and would pass whatever they said; the wording is
    // pinned here.
    EXPECT_STREQ(zel::product::no_resource_section_text, L"There is no resource section in module");
    EXPECT_STREQ(zel::product::empty_resource_section_text, L"Resource section is empty");
    EXPECT_STREQ(zel::product::no_product_id_text, L"Unable to determine product identifier from resources!");
}

TEST(image_product_id, found_after_other_types_and_pointing_into_the_image) {
    const std::vector<uint8_t> block = own_version_block();
    // The version type once alone and once between others, so the walk has to pass 3 and 14 and
    // stop before 24.
    for (const std::vector<uint16_t>& types : {std::vector<uint16_t>{16}, std::vector<uint16_t>{3, 14, 16, 24}}) {
        synthetic_image image(16, 0x1000, types, block);
        const product_id_read id = image.read();
        ASSERT_TRUE(id.found) << types.size();
        EXPECT_STREQ(id.text, L"velmora-av");
        const auto* text = reinterpret_cast<const uint8_t*>(id.text);
        EXPECT_GE(text, image.base() + version_block_rva);
        EXPECT_LT(text, image.base() + version_block_rva + block.size());
    }
}

TEST(image_product_id, own_executable_agrees_with_the_version_functions) {
    const product_id_read id = zel::product::read_product_id();
    ASSERT_TRUE(id.found) << id.text;
    EXPECT_STREQ(id.text, L"velmora-av");
    // The text lies in the loaded image, not in a copy.
    HMODULE module = nullptr;
    // With these flags the second argument is an address inside a module, not a name, and no
    // reference is taken that would have to be released.
    ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                   id.text, &module));
    EXPECT_EQ(module, GetModuleHandleW(nullptr));

    wchar_t path[MAX_PATH] = {};
    ASSERT_NE(GetModuleFileNameW(nullptr, path, MAX_PATH), 0u);
    std::vector<uint8_t> info(GetFileVersionInfoSizeW(path, nullptr));
    // The size is 0 when the file has no version information, and the calls below need a filled
    // buffer.
    ASSERT_FALSE(info.empty());
    ASSERT_TRUE(GetFileVersionInfoW(path, 0, static_cast<DWORD>(info.size()), info.data()));
    wchar_t* value = nullptr;
    UINT length = 0;
    // The path names the string table by language and code page, so it must match the table in
    // this executable's resource. The value points into info, which has to live until the
    // comparison.
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\StringFileInfo\\040704B0\\ProductId", reinterpret_cast<void**>(&value),
                               &length));
    EXPECT_STREQ(value, id.text);
}

} // namespace
