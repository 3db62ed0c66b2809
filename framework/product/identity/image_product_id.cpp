// image_product_id.cpp: the version resource of a mapped image (see image_product_id.h).
#include "framework/product/identity/image_product_id.h"

#include "framework/product/identity/version_info_walk.h"

#include <cstdint>

#include <windows.h>

namespace zel::product {

namespace {

// Walks the PE structures of a mapped module in place: DOS header, optional header, then the
// resource tree's type, name and language levels. The version block found there goes to
// find_product_id, and the caller gets either a pointer into the image or a fixed failure text.
// Two bases are in play: RVAs count from the image base, while offsets inside the resource tree
// count from its root directory.
const uint8_t* at(const void* base, uint32_t offset) {
    return static_cast<const uint8_t*>(base) + offset;
}

// The entries lie directly behind the directory header, named ones first and then numbered ones,
// so one array covers both.
const IMAGE_RESOURCE_DIRECTORY_ENTRY* entries(const IMAGE_RESOURCE_DIRECTORY* directory) {
    return reinterpret_cast<const IMAGE_RESOURCE_DIRECTORY_ENTRY*>(directory + 1);
}

uint32_t entry_count(const IMAGE_RESOURCE_DIRECTORY* directory) {
    return uint32_t{directory->NumberOfNamedEntries} + directory->NumberOfIdEntries;
}

// The sub-directory of the first entry of a level, or null when the level is empty or its first
// entry is no directory.
const IMAGE_RESOURCE_DIRECTORY* first_subdirectory(const uint8_t* root, const IMAGE_RESOURCE_DIRECTORY* level) {
    if (entry_count(level) == 0 || !entries(level)[0].DataIsDirectory) {
        return nullptr;
    }
    return reinterpret_cast<const IMAGE_RESOURCE_DIRECTORY*>(root + entries(level)[0].OffsetToDirectory);
}

} // namespace

// The image must be laid out by the loader, since RVAs serve as memory offsets, and must have
// 32-bit headers.
product_id_read read_product_id_from_image(const void* image_base) noexcept {
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image_base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(at(image_base, dos->e_lfanew));
    const IMAGE_OPTIONAL_HEADER32& optional = nt->OptionalHeader;
    // The resource index is 2, so the directory needs at least 3 slots before that one exists.
    if (optional.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_RESOURCE) {
        return {false, no_resource_section_text};
    }
    const IMAGE_DATA_DIRECTORY& resources = optional.DataDirectory[IMAGE_DIRECTORY_ENTRY_RESOURCE];
    if (resources.Size == 0) {
        return {false, empty_resource_section_text};
    }
    const uint8_t* root = at(image_base, resources.VirtualAddress);
    const auto* root_directory = reinterpret_cast<const IMAGE_RESOURCE_DIRECTORY*>(root);
    for (uint32_t index = 0; index < entry_count(root_directory); ++index) {
        const IMAGE_RESOURCE_DIRECTORY_ENTRY& type = entries(root_directory)[index];
        // Id shares its storage with the name offset, so NameIsString must be ruled out before Id
        // means anything.
        if (type.NameIsString || type.Id != 16 || !type.DataIsDirectory) {  // RT_VERSION
            continue;
        }
        const auto* names = reinterpret_cast<const IMAGE_RESOURCE_DIRECTORY*>(root + type.OffsetToDirectory);
        const IMAGE_RESOURCE_DIRECTORY* languages = first_subdirectory(root, names);
        if (!languages || entry_count(languages) == 0 || entries(languages)[0].DataIsDirectory) {
            break;
        }
        // This offset counts from the resource root, but the data entry's own OffsetToData is an
        // RVA from the image base.
        const auto* data = reinterpret_cast<const IMAGE_RESOURCE_DATA_ENTRY*>(root + entries(languages)[0].OffsetToData);
        if (const wchar_t* id = find_product_id(at(image_base, data->OffsetToData), data->Size)) {
            return {true, id};
        }
        break;
    }
    return {false, no_product_id_text};
}

product_id_read read_product_id() noexcept {
    return read_product_id_from_image(GetModuleHandleW(nullptr));
}

} // namespace zel::product
