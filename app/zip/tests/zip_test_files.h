// zip_test_files.h: a private temporary folder per test with its source files and archives,
// removed with everything in it when the test ends; and a scripted source for the writer.
//
//   test_folder folder;
//   const std::wstring source = folder.write(L"a.txt", "hello", modified);
//   ZipHandle* zip = create_zip(folder.path(L"out.zip").c_str(), nullptr, false, progress);
#pragma once
#include "app/zip/zip_source.h"

#include <functional>
#include <string>

#include <windows.h>

namespace zel::zip::test_support {

class test_folder {
public:
    test_folder();
    ~test_folder();
    test_folder(const test_folder&) = delete;
    test_folder& operator=(const test_folder&) = delete;

    std::wstring path(const std::wstring& name) const { return folder_ + L"\\" + name; }
    // Writes the file and, when given, sets all three of its times.
    std::wstring write(const std::wstring& name, const std::string& content, const FILETIME* times = nullptr) const;

private:
    std::wstring folder_;
};

std::string read_whole_file(const std::wstring& path);

// The times and attributes the system reports for a file.
BY_HANDLE_FILE_INFORMATION file_information(const std::wstring& path);

FILETIME utc_file_time(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second);

// A source whose information and bytes a test chooses; before each read it calls before_read
// with the number of reads so far, and a read fails when that returns false.
class scripted_source : public zip_source {
public:
    scripted_source(std::string content, uint64_t reported_size, uint32_t chunk = 16 * 1024);

    source_info info() const override { return info_; }
    std::wstring name() const override { return L"scripted"; }
    bool read(uint8_t* buffer, uint32_t count, uint32_t& done) override;
    uint32_t last_error() const override { return ERROR_READ_FAULT; }

    std::function<bool(uint32_t reads)> before_read = [](uint32_t) { return true; };
    uint32_t reads() const { return reads_; }

private:
    std::string content_;
    source_info info_;
    uint32_t chunk_;
    size_t position_ = 0;
    uint32_t reads_ = 0;
};

} // namespace zel::zip::test_support
