// zip_source.h: a file being added to an archive: what the file system says about it and its
// bytes. file_source reads a file on disk; tests hand the writer sources of their own.
//
//   std::unique_ptr<zel::zip::file_source> source = zel::zip::file_source::open(path);
//   if (!source) return result::cannot_open;
//   const zel::zip::source_info info = source->info();
#pragma once
#include "framework/core/files/file_change.h"
#include "framework/core/handles/handle.h"

#include <cstdint>
#include <memory>
#include <string>

#include <windows.h>

namespace zel::zip {

struct source_info {
    uint32_t attributes = 0; // Windows file attributes
    uint64_t size = 0;
    FILETIME created{};
    FILETIME accessed{};
    FILETIME modified{};
};

class zip_source {
public:
    virtual ~zip_source() = default;

    virtual source_info info() const = 0;
    // What the log calls the source (a file's path).
    virtual std::wstring name() const = 0;
    // Up to count bytes; done = 0 at the end. False when the read failed (then
    // last_error() tells why).
    virtual bool read(uint8_t* buffer, uint32_t count, uint32_t& done) = 0;
    virtual uint32_t last_error() const = 0;

    // Whether the `read` bytes read from the start (their CRC-32 `crc`) are what the source
    // held (file_change.h); a source nobody else changes holds still.
    virtual files::read_verdict judge(uint64_t /*read*/, uint32_t /*crc*/) { return files::read_verdict::whole; }
    // Reads again from the start, as the source is now (its info too); false when it cannot.
    virtual bool rewind() { return false; }
};

// A file on disk, judged by what it was when its read began (file_change.h).
class file_source final : public zip_source {
public:
    // Opens an existing file for reading, sharing it for reading only (a file another process
    // is writing is refused), and reads its information. Null when either fails.
    static std::unique_ptr<file_source> open(const std::wstring& path);
    // A file its opener opened for reading (shared as it chose), read from its start but only for
    // its first size bytes: a file that others go on appending to while it is packed (or shared
    // with other programs that may change it). Null when its information cannot be read.
    static std::unique_ptr<file_source> adopt(const std::wstring& path, win::unique_handle file, uint64_t size);

    source_info info() const override { return info_; }
    std::wstring name() const override { return path_; }
    bool read(uint8_t* buffer, uint32_t count, uint32_t& done) override;
    uint32_t last_error() const override { return last_error_; }
    files::read_verdict judge(uint64_t read, uint32_t crc) override;
    bool rewind() override;

private:
    file_source(std::wstring path, win::unique_handle file, uint64_t limit)
        : path_(std::move(path)), file_(std::move(file)), limit_(limit) {}

    // Takes the file's information and mark as a read from its start begins.
    bool begin_reading();

    std::wstring path_;
    win::unique_handle file_;
    uint64_t limit_; // the most bytes read: the size given, or no limit
    source_info info_;
    files::file_mark mark_; // as the read began, of the bytes it reads at most
    uint64_t left_ = 0;     // bytes still to be read
    uint32_t last_error_ = 0;
};

} // namespace zel::zip
