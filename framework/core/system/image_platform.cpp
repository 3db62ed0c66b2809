// image_platform.cpp: the platform of a PE file from its headers (see image_platform.h).
#include "framework/core/system/image_platform.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/handles/handle.h"

#include <windows.h>

namespace zel::environment {

namespace {

constexpr int32_t not_an_image = ERROR_BAD_EXE_FORMAT;  // 193

constexpr const wchar_t* open_failed = L"Unable to open file '%ls'!";
constexpr const wchar_t* dos_header_failed = L"Unable to read DOS header of file '%ls'!";
constexpr const wchar_t* seek_failed = L"Unable to move to NT header of file '%ls'!";
constexpr const wchar_t* signature_failed = L"Unable to read NT signature of file '%ls'!";
constexpr const wchar_t* file_header_failed = L"Unable to read NT file header of file '%ls'!";

static_assert(sizeof(IMAGE_DOS_HEADER) == 64 && sizeof(IMAGE_FILE_HEADER) == 20);

class image_reader {
public:
    explicit image_reader(const std::wstring& path)
        : path_(path),
          file_(CreateFileW(path.c_str(), FILE_READ_DATA, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr)) {
        if (!file_) {
            fail(last_error(), open_failed);
        }
    }

    // Reads exactly sizeof(Record) bytes; a failing read throws with the last error, a short
    // one with 193.
    template <class Record>
    Record read(const wchar_t* failure_text) {
        Record record{};
        DWORD done = 0;
        if (!ReadFile(file_.get(), &record, sizeof(record), &done, nullptr)) {
            fail(last_error(), failure_text);
        }
        if (done != sizeof(record)) {
            fail(not_an_image, failure_text);
        }
        return record;
    }

    void seek(LONG offset, const wchar_t* failure_text) {
        LARGE_INTEGER position;
        position.QuadPart = offset;
        if (!SetFilePointerEx(file_.get(), position, nullptr, FILE_BEGIN)) {
            fail(last_error(), failure_text);
        }
    }

    [[noreturn]] void fail(int32_t code, const wchar_t* text) const {
        throw exceptions::error(code, text, path_.c_str());
    }

private:
    static int32_t last_error() { return static_cast<int32_t>(GetLastError()); }

    const std::wstring& path_;
    win::unique_handle file_;
};

} // namespace

platform get_image_platform(const std::wstring& path) {
    image_reader image(path);

    const auto dos_header = image.read<IMAGE_DOS_HEADER>(dos_header_failed);
    if (dos_header.e_magic != IMAGE_DOS_SIGNATURE) {
        image.fail(not_an_image, dos_header_failed);
    }

    image.seek(dos_header.e_lfanew, seek_failed);

    const auto signature = image.read<DWORD>(signature_failed);
    if (signature != IMAGE_NT_SIGNATURE) {
        image.fail(not_an_image, signature_failed);
    }

    const auto file_header = image.read<IMAGE_FILE_HEADER>(file_header_failed);
    return platform_from_machine(file_header.Machine);
}

} // namespace zel::environment
