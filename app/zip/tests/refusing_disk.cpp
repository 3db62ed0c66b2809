// refusing_disk.cpp: the disk that refuses a package's first write (see refusing_disk.h).
#include "app/zip/tests/refusing_disk.h"

#include "app/zip/zip_archive_file.h"

#include <atomic>
#include <memory>

#include <windows.h>

namespace zel::zip::test_support {
namespace {

// Kept outside the archives because the maker is a plain function that receives only a path. It is
// read at the moment of refusal, not when the archive is made.
std::atomic<DWORD> refusal{ERROR_DISK_FULL};

class first_write_refused final : public archive_file {
public:
    explicit first_write_refused(std::unique_ptr<archive_file> file) : file_(std::move(file)) {}

    bool write(const void* data, uint32_t count, uint32_t& written) override {
        if (!refused_) {
            // Set before returning, so only one write per archive is refused and the next reaches
            // the real file.
            refused_ = true;
            written = 0;
            // Comes last, so that no other call can replace the error before the caller asks for
            // it.
            SetLastError(refusal.load());
            return false;
        }
        return file_->write(data, count, written);
    }

    bool seek(uint64_t offset) override { return file_->seek(offset); }

private:
    std::unique_ptr<archive_file> file_;
    bool refused_ = false;
};

std::unique_ptr<archive_file> archive_refusing_first_write(const std::wstring& path) {
    std::unique_ptr<archive_file> file = create_archive_file(path);
    if (!file) {
        return nullptr;
    }
    return std::make_unique<first_write_refused>(std::move(file));
}

} // namespace

refusing_disk_installed::refusing_disk_installed(DWORD error) {
    // The error is stored before the maker is installed, so no archive from it can refuse with an
    // earlier one.
    refusal.store(error);
    set_archive_file_maker(&archive_refusing_first_write);
}

refusing_disk_installed::~refusing_disk_installed() {
    set_archive_file_maker(nullptr);
}

} // namespace zel::zip::test_support
