// zip_archive_file.cpp: the archive file on disk (see zip_archive_file.h).
#include "app/zip/zip_archive_file.h"

#include "framework/core/handles/handle.h"

#include <atomic>

#include <windows.h>

namespace zel::zip {
namespace {

class disk_archive_file final : public archive_file {
public:
    explicit disk_archive_file(win::unique_handle file) : file_(std::move(file)) {}

    bool write(const void* data, uint32_t count, uint32_t& written) override {
        DWORD done = 0;
        const bool ok = WriteFile(file_.get(), data, count, &done, nullptr) != FALSE;
        written = done;
        if (ok && done != count) {
            SetLastError(ERROR_DISK_FULL); // a short write to a disk file sets no code of its own
            return false;
        }
        return ok;
    }

    bool seek(uint64_t offset) override {
        LARGE_INTEGER position;
        position.QuadPart = static_cast<LONGLONG>(offset);
        return SetFilePointerEx(file_.get(), position, nullptr, FILE_BEGIN) != FALSE;
    }

private:
    win::unique_handle file_;
};

std::atomic<archive_file_maker> installed_maker{nullptr};

} // namespace

std::unique_ptr<archive_file> create_archive_file(const std::wstring& path) {
    // Shared for deletion only: a run that must end before the archive is whole (the session
    // ends, the program fails) removes it as itself while this handle still holds it.
    win::unique_handle file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        return nullptr;
    }
    return std::make_unique<disk_archive_file>(std::move(file));
}

void set_archive_file_maker(archive_file_maker maker) noexcept {
    installed_maker.store(maker);
}

std::unique_ptr<archive_file> make_archive_file(const std::wstring& path) {
    const archive_file_maker maker = installed_maker.load();
    return maker != nullptr ? maker(path) : create_archive_file(path);
}

} // namespace zel::zip
