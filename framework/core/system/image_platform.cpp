// image_platform.cpp: the platform of a PE file from its headers (see image_platform.h).
#include "framework/core/system/image_platform.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/files/file_head.h"
#include "framework/core/handles/handle.h"

#include <windows.h>

namespace zel::environment {

namespace {

// Used both for wrong magic values and for files too short to hold a header.
constexpr int32_t not_an_image = ERROR_BAD_EXE_FORMAT;  // 193

constexpr const wchar_t* open_failed = L"Unable to open file '%ls'!";
constexpr const wchar_t* dos_header_failed = L"Unable to read DOS header of file '%ls'!";
constexpr const wchar_t* seek_failed = L"Unable to move to NT header of file '%ls'!";
constexpr const wchar_t* signature_failed = L"Unable to read NT signature of file '%ls'!";
constexpr const wchar_t* file_header_failed = L"Unable to read NT file header of file '%ls'!";

// The reader copies file bytes straight into these structures, so their sizes must equal the
// on-disk layout; otherwise fields would be read from the wrong offsets.
static_assert(sizeof(IMAGE_DOS_HEADER) == 64 && sizeof(IMAGE_FILE_HEADER) == 20);

class image_reader {
public:
    // Keeps a reference to the path and a borrowed handle and closes nothing, so both must outlive
    // the reader.
    image_reader(HANDLE file, const std::wstring& path) : path_(path), file_(file) {}

    // Reads exactly sizeof(Record) bytes at the offset; a failing read throws with the last
    // error, a short one with 193.
    template <class Record>
    Record read(uint64_t offset, const wchar_t* failure_text) {
        Record record{};
        if (!files::read_exactly_at(file_, offset, &record, sizeof(record))) {
            // Taken at once, before another call can change the last error. End of file means the
            // header is cut short, so it is reported as a bad image and not as a read failure.
            const int32_t code = last_error();
            fail(code == ERROR_HANDLE_EOF ? not_an_image : code, failure_text);
        }
        return record;
    }

    [[noreturn]] void fail(int32_t code, const wchar_t* text) const {
        throw exceptions::error(code, text, path_.c_str());
    }

private:
    static int32_t last_error() { return static_cast<int32_t>(GetLastError()); }

    const std::wstring& path_;
    HANDLE file_;
};

} // namespace

platform get_image_platform(const std::wstring& path) {
    // Asks only for read access. As write sharing is not granted, the open fails while another
    // handle has the file open for writing.
    const win::unique_handle file(CreateFileW(path.c_str(), FILE_READ_DATA, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        throw exceptions::error(static_cast<int32_t>(GetLastError()), open_failed, path.c_str());
    }
    // The other overload only borrows the handle, which stays owned here until the result has been
    // computed.
    return get_image_platform(file.get(), path);
}

platform get_image_platform(HANDLE file, const std::wstring& path) {
    image_reader image(file, path);

    const auto dos_header = image.read<IMAGE_DOS_HEADER>(0, dos_header_failed);
    if (dos_header.e_magic != IMAGE_DOS_SIGNATURE) {
        image.fail(not_an_image, dos_header_failed);
    }
    // e_lfanew is signed, and the cast below would turn -1 into 0xFFFFFFFFFFFFFFFF, so negative
    // offsets are refused first.
    if (dos_header.e_lfanew < 0) {
        image.fail(ERROR_NEGATIVE_SEEK, seek_failed);
    }
    const auto nt_header = static_cast<uint64_t>(dos_header.e_lfanew);

    const auto signature = image.read<DWORD>(nt_header, signature_failed);
    if (signature != IMAGE_NT_SIGNATURE) {
        image.fail(not_an_image, signature_failed);
    }

    // The file header directly follows the 4-byte signature: with e_lfanew 0xF8, the signature is
    // at 0xF8 and this header at 0xFC.
    const auto file_header = image.read<IMAGE_FILE_HEADER>(nt_header + sizeof(DWORD), file_header_failed);
    // A machine value without a platform throws image_machine_error from this call.
    return platform_from_machine(file_header.Machine);
}

} // namespace zel::environment
