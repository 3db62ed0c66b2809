// version_resource.cpp: a PE image's version resource from an open file (see version_resource.h).
#include "framework/core/files/version_resource.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/files/file_head.h"

#include <algorithm>

namespace zel::files {

namespace {

constexpr WORD pe32_magic = 0x10B;
constexpr WORD pe32_plus_magic = 0x20B;
constexpr DWORD resource_directory_index = 2; // IMAGE_DIRECTORY_ENTRY_RESOURCE
constexpr DWORD version_type = 16;            // RT_VERSION
constexpr DWORD version_name = 1;             // VS_VERSION_INFO
constexpr DWORD subdirectory_flag = 0x80000000;
constexpr DWORD named_entry_flag = 0x80000000;
// The loader's own limit; a header that claims more is no image.
constexpr WORD most_sections = 96;
// A directory of the resource tree lists a few entries; a damaged one may claim 65,535 twice.
constexpr DWORD most_entries = 4096;
// Version resources hold a few kilobytes; a larger one is damaged.
constexpr DWORD largest_resource = 1u << 20;

[[noreturn]] void fail(DWORD code) {
    throw exceptions::error(static_cast<int32_t>(code), "read_version_resource");
}

void read_or_fail(HANDLE file, uint64_t offset, void* bytes, DWORD count) {
    if (!read_exactly_at(file, offset, bytes, count)) {
        const DWORD code = GetLastError();
        fail(code == ERROR_HANDLE_EOF ? ERROR_BAD_EXE_FORMAT : code);
    }
}

template <class Record>
Record read_at(HANDLE file, uint64_t offset) {
    Record record{};
    read_or_fail(file, offset, &record, sizeof record);
    return record;
}

struct resource_directory {
    DWORD characteristics;
    DWORD time_stamp;
    WORD major_version;
    WORD minor_version;
    WORD named_entries;
    WORD id_entries;
};

struct resource_entry {
    DWORD name;   // an id, or (flag set) the offset of a name
    DWORD offset; // of a sub-directory (flag set) or of a data entry, from the tree's start
};

struct resource_data {
    DWORD address; // relative to the image's base
    DWORD size;
    DWORD code_page;
    DWORD reserved;
};

static_assert(sizeof(resource_directory) == 16 && sizeof(resource_entry) == 8 && sizeof(resource_data) == 16);

class image {
public:
    explicit image(HANDLE file) : file_(file) {
        const auto dos = read_at<IMAGE_DOS_HEADER>(file, 0);
        if (dos.e_magic != IMAGE_DOS_SIGNATURE || dos.e_lfanew < 0) {
            fail(ERROR_BAD_EXE_FORMAT);
        }
        const uint64_t nt = static_cast<uint64_t>(dos.e_lfanew);
        const auto file_header = read_at<IMAGE_FILE_HEADER>(file, nt + sizeof(DWORD));
        if (read_at<DWORD>(file, nt) != IMAGE_NT_SIGNATURE || file_header.NumberOfSections > most_sections) {
            fail(ERROR_BAD_EXE_FORMAT);
        }
        const uint64_t optional = nt + sizeof(DWORD) + sizeof(IMAGE_FILE_HEADER);
        const WORD magic = read_at<WORD>(file, optional);
        if (magic != pe32_magic && magic != pe32_plus_magic) {
            fail(ERROR_BAD_EXE_FORMAT);
        }
        // Where the two forms keep the number of data directories and the directories.
        const uint64_t count_at = optional + (magic == pe32_magic ? 92 : 108);
        const uint64_t directory_at =
            count_at + sizeof(DWORD) + resource_directory_index * sizeof(IMAGE_DATA_DIRECTORY);
        if (read_at<DWORD>(file, count_at) <= resource_directory_index ||
            directory_at + sizeof(IMAGE_DATA_DIRECTORY) > optional + file_header.SizeOfOptionalHeader) {
            fail(ERROR_RESOURCE_TYPE_NOT_FOUND);
        }
        const auto directory = read_at<IMAGE_DATA_DIRECTORY>(file, directory_at);
        if (directory.VirtualAddress == 0 || directory.Size == 0) {
            fail(ERROR_RESOURCE_TYPE_NOT_FOUND);
        }
        resources_ = directory.VirtualAddress;
        sections_.resize(file_header.NumberOfSections);
        if (!sections_.empty()) {
            read_or_fail(file, optional + file_header.SizeOfOptionalHeader, sections_.data(),
                         static_cast<DWORD>(sections_.size() * sizeof(IMAGE_SECTION_HEADER)));
        }
    }

    // A record of the resource tree, at an offset from the tree's start.
    template <class Record>
    Record tree_record(DWORD offset) const {
        return read_at<Record>(file_, file_offset(resources_ + static_cast<uint64_t>(offset), sizeof(Record)));
    }

    std::vector<uint8_t> bytes(DWORD address, DWORD size) const {
        if (size > largest_resource) {
            fail(ERROR_BAD_EXE_FORMAT);
        }
        std::vector<uint8_t> bytes(size);
        if (size != 0) {
            read_or_fail(file_, file_offset(address, size), bytes.data(), size);
        }
        return bytes;
    }

private:
    // Where the bytes at an address of the image lie in the file: within one section's data.
    uint64_t file_offset(uint64_t address, uint64_t size) const {
        for (const IMAGE_SECTION_HEADER& section : sections_) {
            const uint64_t start = section.VirtualAddress;
            if (address >= start && address - start + size <= section.SizeOfRawData) {
                return section.PointerToRawData + (address - start);
            }
        }
        fail(ERROR_BAD_EXE_FORMAT);
    }

    HANDLE file_;
    DWORD resources_ = 0;
    std::vector<IMAGE_SECTION_HEADER> sections_;
};

// The entry of a directory with the id, or (none asked, or not there) its first entry when any
// will do; the offset it leads to, with its flag.
DWORD entry_of(const image& pe, DWORD directory, DWORD wanted_id, bool any_will_do) {
    const auto header = pe.tree_record<resource_directory>(directory);
    const DWORD count = std::min<DWORD>(DWORD{header.named_entries} + header.id_entries, most_entries);
    if (count == 0) {
        fail(ERROR_RESOURCE_TYPE_NOT_FOUND);
    }
    const DWORD entries = directory + sizeof(resource_directory);
    for (DWORD i = 0; i < count; ++i) {
        const auto entry = pe.tree_record<resource_entry>(entries + i * sizeof(resource_entry));
        if ((entry.name & named_entry_flag) == 0 && entry.name == wanted_id) {
            return entry.offset;
        }
    }
    if (!any_will_do) {
        fail(ERROR_RESOURCE_TYPE_NOT_FOUND);
    }
    return pe.tree_record<resource_entry>(entries).offset;
}

DWORD subdirectory(DWORD offset) {
    if ((offset & subdirectory_flag) == 0) {
        fail(ERROR_BAD_EXE_FORMAT);
    }
    return offset & ~subdirectory_flag;
}

} // namespace

std::vector<uint8_t> read_version_resource(HANDLE file) {
    const image pe(file);
    const DWORD names = subdirectory(entry_of(pe, 0, version_type, false));
    const DWORD languages = subdirectory(entry_of(pe, names, version_name, true));
    const DWORD data = entry_of(pe, languages, 0, true);
    if ((data & subdirectory_flag) != 0) {
        fail(ERROR_BAD_EXE_FORMAT);
    }
    const auto found = pe.tree_record<resource_data>(data);
    return pe.bytes(found.address, found.size);
}

} // namespace zel::files
