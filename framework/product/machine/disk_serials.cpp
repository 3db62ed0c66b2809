// disk_serials.cpp: the system disk's serial number (see disk_serials.h).
#include "framework/product/machine/disk_serials.h"

#include "framework/core/exceptions/format.h"
#include "framework/core/handles/handle.h"
#include "framework/product/machine/smbios.h"

#include <cstring>
#include <vector>

#include <windows.h>

namespace zel::machine {

namespace {

// Sends device control requests to the disk Windows runs from and reduces the answers to one
// serial number. read_disk_serials resolves the disk's number first, then passes it to four
// readers; each opens its own handle, sends its own request and turns the answer into one text.
// The descriptor reader cleans its text through storage_serial_text, while the IDENTIFY readers
// share serial_from_identify_field. pick_majority_serial then chooses among the four texts. The
// readers share no state, so one that fails loses only its own vote.
constexpr DWORD get_device_number_code = 0x2D1080;    // IOCTL_STORAGE_GET_DEVICE_NUMBER
constexpr DWORD query_property_code = 0x2D1400;       // IOCTL_STORAGE_QUERY_PROPERTY
constexpr DWORD smart_get_version_code = 0x74080;     // SMART_GET_VERSION
constexpr DWORD smart_receive_code = 0x7C088;         // SMART_RCV_DRIVE_DATA
constexpr DWORD scsi_miniport_code = 0x4D008;         // IOCTL_SCSI_MINIPORT
constexpr uint8_t identify_device = 0xEC;
constexpr uint8_t identify_packet_device = 0xA1;
// A 16-byte header (4 bytes of size, 12 of driver status) comes before the data: 16 + 512 = 528.
constexpr std::size_t identify_output_size = 528;     // SENDCMDOUTPARAMS with 512 bytes of data
// Word 10 starts at byte 20 of the data, which itself starts after the 16-byte header: 16 + 20 =
// 36. The field's 20 bytes end at 56.
constexpr std::size_t identify_serial_offset = 36;    // IDENTIFY words 10 to 19
constexpr std::size_t serial_field_size = 20;

// Sharing allows both reading and writing because the system disk is already in use, and
// OPEN_EXISTING is what CreateFileW requires for devices. Access 0 is enough to query a device's
// properties; the SMART and miniport requests are sent on handles opened for reading and writing.
win::unique_handle open_device(const std::wstring& path, DWORD access) {
    return win::unique_handle(
        CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
}

std::wstring physical_drive(uint32_t disk) {
    return support::format_wide(L"\\\\.\\PhysicalDrive%u", disk);
}

// DeviceIoControl needs somewhere to put the returned count when no OVERLAPPED is given, so a
// local takes it when the caller wants none. The API declares its input pointer non-const, hence
// the cast.
bool control(const win::unique_handle& device, DWORD code, const void* input, DWORD input_size, void* output,
             DWORD output_size, DWORD* returned = nullptr) {
    DWORD ignored = 0;
    return DeviceIoControl(device.get(), code, const_cast<void*>(input), input_size, output, output_size,
                           returned ? returned : &ignored, nullptr) != FALSE;
}

void put32(uint8_t* at, uint32_t value) {
    std::memcpy(at, &value, sizeof(value));
}

bool is_printable(unsigned char c) {
    return c >= 0x20 && c < 0x7F;
}

int hex_digit(char c) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f') {
        return 0;
    }
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The hexadecimal reading of the text, or false when it is no such text.
bool decode_hex_pairs(const std::string& text, std::string& decoded) {
    if (text.size() % 2 != 0) {
        return false;
    }
    decoded.clear();
    for (std::size_t index = 0; index < text.size(); index += 2) {
        const int high = hex_digit(text[index]);
        const int low = hex_digit(text[index + 1]);
        // On false, decoded may still hold the pairs read so far, so a caller must discard it.
        if (high < 0 || low < 0) {
            return false;
        }
        // "41" gives 4 * 16 + 1 = 65, the letter A; "07" gives an unprintable 7 and rejects the
        // whole text. Zero passes here because the text is cut at it after the loop.
        const auto byte = static_cast<unsigned char>(high * 16 + low);
        if (byte != 0 && !is_printable(byte)) {
            return false;
        }
        decoded.push_back(static_cast<char>(byte));
    }
    // A zero byte ends the text, as it would a C string.
    decoded.resize(std::strlen(decoded.c_str()));
    return true;
}

// "BADC" becomes "ABCD". With an odd length the loop leaves the last character alone and it is
// then dropped, so "ABC" becomes "BA".
std::string swap_pairs(std::string text) {
    for (std::size_t index = 0; index + 1 < text.size(); index += 2) {
        std::swap(text[index], text[index + 1]);
    }
    if (text.size() % 2 != 0) {
        text.pop_back();  // swapped with the terminator
    }
    return text;
}

// The IDENTIFY answer of a SMART_RCV_DRIVE_DATA request.
uint32_t smart_identify(const win::unique_handle& device, const uint8_t* input, DWORD input_size,
                        std::string& serial) {
    // Zeroed so that an answer shorter than the buffer gives a short or empty serial rather than
    // leftover stack bytes.
    uint8_t output[identify_output_size] = {};
    if (!control(device, smart_receive_code, input, input_size, output, sizeof(output))) {
        return GetLastError();
    }
    serial = serial_from_identify_field(output + identify_serial_offset);
    return 0;
}

} // namespace

bool windows8_or_later_by_get_version() {
    const DWORD version = GetVersion();
    const DWORD major = LOBYTE(LOWORD(version));
    const DWORD minor = HIBYTE(LOWORD(version));
    // The low byte of the version's low word is the major number and the next byte the minor.
    // Windows 7 is 6.1 and gives false, Windows 8 is 6.2 and gives true. A later system that
    // reports 6.2 to a program without a matching manifest still gives true.
    return major > 6 || (major == 6 && minor > 1);
}

// "41424344" decodes to "ABCD" and swaps to "BADC". "WD-123" has an even length but W is no
// hexadecimal digit, so its characters are kept and swapped to "DW1-32". One unprintable character
// in such a text makes the result empty.
std::string decode_storage_serial(const std::string& text) {
    std::string characters;
    if (!decode_hex_pairs(text, characters)) {
        // A failed decoding may have left some characters behind, which would otherwise stay in
        // front of the copied text.
        characters.clear();
        for (const char c : text) {
            if (!is_printable(static_cast<unsigned char>(c))) {
                return {};
            }
            characters.push_back(c);
        }
    }
    return trim_text(swap_pairs(characters));
}

std::string storage_serial_text(const std::string& raw, bool windows8_or_later) {
    return windows8_or_later ? trim_text(raw) : decode_storage_serial(raw);
}

std::string serial_from_identify_field(const uint8_t* field) {
    std::string text(reinterpret_cast<const char*>(field), serial_field_size);
    // The swap must come before the cut at the first zero. The bytes B, A, 0, C swap to A, B, C, 0
    // and give "ABC"; cutting first would lose the C.
    text = swap_pairs(text);
    text.resize(std::strlen(text.c_str()));
    return trim_text(text);
}

uint32_t get_system_disk_number(uint32_t& number) {
    wchar_t system[MAX_PATH] = {};
    wchar_t volume_path[MAX_PATH] = {};
    wchar_t volume_name[MAX_PATH] = {};
    // Each call feeds the next: the system folder gives its mount point, such as C:\, and that
    // gives the volume's GUID name. The chain stops at the first failure, so GetLastError still
    // holds that call's code.
    if (!GetSystemDirectoryW(system, MAX_PATH) || !GetVolumePathNameW(system, volume_path, MAX_PATH) ||
        !GetVolumeNameForVolumeMountPointW(volume_path, volume_name, MAX_PATH)) {
        return GetLastError();
    }
    std::wstring volume(volume_name);
    // With its trailing backslash the name would open the volume's root folder; without it,
    // CreateFileW opens the volume device, which can answer the device number request.
    while (!volume.empty() && volume.back() == L'\\') {
        volume.pop_back();
    }
    const win::unique_handle device = open_device(volume, 0);
    uint32_t device_number[3] = {};  // device type, device number, partition number
    if (!device || !control(device, get_device_number_code, nullptr, 0, device_number, sizeof(device_number))) {
        return GetLastError();
    }
    // Written only on success, so after an error the caller's number is unchanged.
    number = device_number[1];
    return 0;
}

uint32_t serial_from_storage_property(uint32_t disk, std::string& serial) {
    const win::unique_handle device = open_device(physical_drive(disk), 0);
    if (!device) {
        return GetLastError();
    }
    const uint8_t query[12] = {};  // StorageDeviceProperty, PropertyStandardQuery
    // Zero filling matters: if the driver returns too few bytes to reach the offset field, the
    // offset reads as 0 and is rejected below.
    std::vector<uint8_t> descriptor(4096, 0);
    DWORD returned = 0;
    if (!control(device, query_property_code, query, sizeof(query), descriptor.data(),
                 static_cast<DWORD>(descriptor.size()), &returned)) {
        return GetLastError();
    }
    uint32_t offset = 0;
    // The serial's offset is the 32-bit field at byte 24 of STORAGE_DEVICE_DESCRIPTOR, counted
    // from the descriptor's start.
    std::memcpy(&offset, descriptor.data() + 24, sizeof(offset));
    // Offset 0 means the device reports no serial. An offset at or past the returned byte count
    // would point at bytes the driver never wrote.
    if (offset == 0 || offset >= returned || returned > descriptor.size()) {
        return ERROR_INVALID_DATA;
    }
    const auto* text = reinterpret_cast<const char*>(descriptor.data() + offset);
    // The length is bounded by the rest of the buffer, so a serial without a terminating zero
    // cannot lead the read past its end.
    serial = storage_serial_text(std::string(text, strnlen(text, descriptor.size() - offset)),
                                 windows8_or_later_by_get_version());
    return 0;
}

uint32_t serial_from_smart(uint32_t disk, std::string& serial) {
    if (disk >= 16) {
        return ERROR_NOT_FOUND;
    }
    const win::unique_handle device = open_device(physical_drive(disk), GENERIC_READ | GENERIC_WRITE);
    uint8_t version[24] = {};  // GETVERSIONINPARAMS
    if (!device || !control(device, smart_get_version_code, nullptr, 0, version, sizeof(version))) {
        return GetLastError();
    }
    // Byte 3 is the map of the devices present; its upper four bits mark those that take the
    // packet form of IDENTIFY.
    const uint8_t device_map = version[3];
    if (device_map == 0) {
        return ERROR_NOT_FOUND;
    }
    uint8_t input[32] = {};                            // SENDCMDINPARAMS without its data byte
    put32(input, 512);                                 // buffer size
    input[5] = 1;                                      // sector count
    // Bit 4 of this register selects the second drive of a pair, so odd disk numbers get 0xB0 and
    // even ones 0xA0.
    input[9] = (disk & 1) ? 0xB0 : 0xA0;               // drive/head
    // With map 0x22 and disk 1, 0x22 >> 1 is 0x11 and bit 0x10 is set, so the packet command 0xA1
    // is sent. From disk 4 on, the shift leaves nothing at that bit and the command is 0xEC.
    input[10] = ((device_map >> disk) & 0x10) ? identify_packet_device : identify_device;
    input[12] = static_cast<uint8_t>(disk);            // drive number
    return smart_identify(device, input, sizeof(input), serial);
}

// Differs from serial_from_smart in that the version request only has to succeed: its device map
// is not looked at. Sector count, drive/head and drive number stay zero, so the opened handle
// alone tells which disk is meant.
uint32_t serial_from_smart_plain(uint32_t disk, std::string& serial) {
    const win::unique_handle device = open_device(physical_drive(disk), GENERIC_READ | GENERIC_WRITE);
    uint8_t version[24] = {};
    if (!device || !control(device, smart_get_version_code, nullptr, 0, version, sizeof(version))) {
        return GetLastError();
    }
    uint8_t input[33] = {};
    input[10] = identify_device;  // the command register
    return smart_identify(device, input, sizeof(input), serial);
}

// The number names a SCSI port here, not a PhysicalDrive. Drives 0 and 1 behind that port are
// asked in turn and the first that answers gives the serial; when both fail, the second one's code
// is returned.
uint32_t serial_from_scsi_miniport(uint32_t disk, std::string& serial) {
    const win::unique_handle device = open_device(support::format_wide(L"\\\\.\\Scsi%u:", disk),
                                                  GENERIC_READ | GENERIC_WRITE);
    if (!device) {
        return GetLastError();
    }
    uint32_t code = 0;
    for (uint8_t drive = 0; drive < 2; ++drive) {
        uint8_t input[60] = {};  // SRB_IO_CONTROL, then the start of SENDCMDINPARAMS
        put32(input, 28);        // header length
        std::memcpy(input + 4, "SCSIDISK", 8);
        put32(input + 12, 5000);      // timeout
        put32(input + 16, 0x1B0501);  // identify
        // The length field counts the bytes after the 28-byte header, and is sized for the answer,
        // which is larger than the request.
        put32(input + 24, identify_output_size);
        put32(input + 28, 512);       // buffer size
        input[28 + 10] = identify_device;
        input[28 + 12] = drive;
        uint8_t output[28 + identify_output_size] = {};
        if (control(device, scsi_miniport_code, input, sizeof(input), output, sizeof(output))) {
            // The answer repeats the 28-byte header before the IDENTIFY block, so the serial
            // starts at 28 + 36 = 64.
            serial = serial_from_identify_field(output + 28 + identify_serial_offset);
            return 0;
        }
        code = GetLastError();
    }
    return code;
}

disk_serials read_disk_serials() {
    disk_serials serials;
    uint32_t disk = 0;
    if (get_system_disk_number(disk) != 0) {
        disk = 0;
    }
    // The readers' codes are dropped on purpose of the vote: a failed reader leaves its text
    // empty, and pick_majority_serial skips empty texts.
    serial_from_storage_property(disk, serials.storage_property_serial);
    serial_from_smart(disk, serials.smart_serial);
    serial_from_smart_plain(disk, serials.plain_smart_serial);
    serial_from_scsi_miniport(disk, serials.scsi_miniport_serial);
    // Says that the sources were asked, not that one of them gave a serial.
    serials.result = 0;
    return serials;
}

// For the texts "A", "B", "B" and an empty one, A counts 1 and becomes the winner, then B counts 2
// and replaces it. Texts must match exactly, case included.
std::string pick_majority_serial(const disk_serials& serials) {
    const std::string* texts[] = {&serials.storage_property_serial, &serials.smart_serial,
                                  &serials.plain_smart_serial, &serials.scsi_miniport_serial};
    const std::string* winner = nullptr;
    int best = 0;
    for (const std::string* candidate : texts) {
        if (candidate->empty()) {
            continue;
        }
        int count = 0;
        for (const std::string* other : texts) {
            // A candidate also matches itself, so its count is at least 1 and the first text that
            // is not empty always beats the initial 0.
            count += *other == *candidate ? 1 : 0;
        }
        // Strictly greater, so that on a tie the earlier source stays the winner; >= would change
        // which serial, and so which fingerprint, a machine gets.
        if (count > best) {
            best = count;
            winner = candidate;
        }
    }
    if (!winner) {
        return {};
    }
    // Through the thread's ANSI code page, as the identifier always was.
    const int wide_size = MultiByteToWideChar(CP_THREAD_ACP, 0, winner->data(), static_cast<int>(winner->size()),
                                              nullptr, 0);
    // The first call only measured. Lengths are passed explicitly both ways, so no terminating
    // zero is counted or added.
    std::wstring wide(wide_size, L'\0');
    MultiByteToWideChar(CP_THREAD_ACP, 0, winner->data(), static_cast<int>(winner->size()), wide.data(), wide_size);
    const int narrow_size = WideCharToMultiByte(CP_THREAD_ACP, 0, wide.data(), wide_size, nullptr, 0, nullptr, nullptr);
    std::string narrow(narrow_size, '\0');
    WideCharToMultiByte(CP_THREAD_ACP, 0, wide.data(), wide_size, narrow.data(), narrow_size, nullptr, nullptr);
    return narrow;
}

} // namespace zel::machine
