// zip_writer.h: the package archive writer, a small procedural library: create an archive, add
// files one at a time (stored or deflated), close it with the central directory. Every call
// returns a result code (zip_result.h) and stores it in zip_last_result. The writer has no
// lock: callers serialise all calls on one archive.
//
//   ZipHandle* zip = zel::zip::create_zip(L"C:\\out\\package.zip", nullptr, false);
//   if (zip == nullptr) return zel::zip::zip_last_result.load();   // 0x200
//   zel::zip::zip_add(zip, L"logs\\trace.log", L"C:\\product\\logs\\trace.log");
//   zel::zip::close_zip(zip);   // frees the handle
#pragma once
#include "app/zip/entry_compressor.h"
#include "app/zip/package_progress.h"
#include "app/zip/zip_encryption.h"
#include "app/zip/zip_output.h"
#include "app/zip/zip_records.h"
#include "app/zip/zip_source.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zel::zip {

struct staged_entry;

class ZipWriter {
public:
    ZipWriter(bool zip64, const char* password, PackageProgress& progress);

    // Takes over the archive file; false for none.
    bool open(std::unique_ptr<archive_file> file) { return output_.open(std::move(file)); }

    // Adds one entry (the caller has checked the handle): result code.
    uint32_t add(const wchar_t* name, zip_source& source);

    // Appends an entry compressed apart (zip_staging.h), or records why its staging failed: the
    // same result and the same records as add of its source.
    uint32_t add_staged(staged_entry& staged);

    // One central header per entry and the end records; frees the entry records. 0 or 0x400.
    uint32_t write_central_directory();

    // Closes the archive file.
    void close_output() { output_.close(); }

    uint32_t status() const { return status_; }
    uint32_t write_error() const { return output_.write_error(); }
    bool central_directory_written() const { return central_directory_written_; }
    PackageProgress& progress() { return progress_; }
    size_t entry_count() const { return entries_.size(); }

private:
    class data_sink; // where entry data goes: encrypted or not, counted

    // Writes the local header, the data (write_data_of(entry) gives its result code) and the
    // header's final form, and lists the entry.
    template <class WriteData>
    uint32_t add_entry(std::wstring_view name, const source_info& info, WriteData&& write_data_of);
    // Appends entry data, encrypting it while an encrypted entry is written.
    bool write_data(const uint8_t* data, uint32_t count);
    uint32_t write_entry_data(ZipEntry& entry, zip_source& source);
    uint32_t write_staged_data(ZipEntry& entry, staged_entry& staged);
    // Puts how the data went into the entry: its result code.
    uint32_t record_entry_data(ZipEntry& entry, const entry_data& data);
    uint32_t finish_local_header(ZipEntry& entry, uint64_t first_compressed_size);
    ZipEntry start_entry(std::wstring_view archive_name, const source_info& info) const;

    std::optional<std::string> password_;
    zip_output output_;
    // Read by zip_check_addition while another thread appends (zip_staging.h).
    std::atomic<uint32_t> status_{0};
    std::atomic<bool> central_directory_written_{false};
    bool zip64_;
    std::optional<zip_cipher> cipher_; // set while an encrypted entry is written
    std::vector<uint8_t> encryption_buffer_;
    std::vector<ZipEntry> entries_;
    entry_compressor compressor_;
    PackageProgress& progress_;

    uint64_t compressed_size_ = 0; // data bytes of the current entry
};

// The tag of a handle to an archive being written; any other is refused.
inline constexpr uint32_t zip_handle_tag = 2;

struct ZipHandle {
    uint32_t tag = zip_handle_tag;
    std::unique_ptr<ZipWriter> writer;
};

// Creates the archive file, which must not exist yet (a file or link at the path is never
// written over). password: narrow text or null (none); zip64: every record in
// its zip64 form. Returns a handle that close_zip frees, or null (zip_last_result 0x200; when the
// file could not be created, GetLastError says why).
ZipHandle* create_zip(const wchar_t* path, const char* password, bool zip64,
                      PackageProgress& progress = package_progress());

// create_zip on an archive file the caller made (create_archive_file, or a test's stand-in);
// a null file gives null with zip_last_result 0x200.
ZipHandle* create_zip_on(std::unique_ptr<archive_file> file, const char* password, bool zip64,
                         PackageProgress& progress = package_progress());

// Adds the file at source under name ("\" becomes "/", at most 259 characters). On success
// increments progress.added_files.
uint32_t zip_add(ZipHandle* handle, const wchar_t* name, const wchar_t* source);

// zip_add with an already opened source.
uint32_t zip_add_source(ZipHandle* handle, const wchar_t* name, zip_source& source);

// The code zip_add would fail with before reading anything (a missing or foreign handle, an
// earlier failure, a finished directory), stored in zip_last_result when not 0; 0 when the
// archive takes additions. Unlike the other calls it may run while another thread appends to
// the archive (not while it is closed).
uint32_t zip_check_addition(ZipHandle* handle);

// zip_add of an entry compressed apart (zip_staging.h): appends its data, or fails with the
// code its staging ended with (a cancel then fails every later addition, as in zip_add).
uint32_t zip_add_staged(ZipHandle* handle, staged_entry& staged);

// The system's code of the latest write to the handle's archive that failed (ERROR_DISK_FULL when
// the disk is full), so a caller can tell a full disk from other failures behind 0x400; 0 while
// none has, or for a missing or foreign handle.
uint32_t zip_write_error(const ZipHandle* handle);

// Writes the central directory unless that was done, closes the file and frees the handle.
// The result is the failure that stopped an earlier addition (a cancel, a failed seek), else
// the directory's: such an archive holds only the entries before it and is never reported
// complete. After a failed seek back to the end no directory is written at all (it would land
// on earlier entries). A handle with a foreign tag is left alone (0x80000).
uint32_t close_zip(ZipHandle* handle);

// The central directory of the handle's archive, once; later additions fail with 0x50000.
uint32_t zip_write_central_directory(ZipWriter& writer);

} // namespace zel::zip
