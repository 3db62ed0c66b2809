/*
 * Builds a zip archive entry by entry behind a handle. An addition passes the handle and name
 * checks, then add_entry writes the local header, the encryption header if there is a password,
 * the data, and finally the sizes and CRC. Entries that succeed are collected in memory, and
 * closing the handle writes them out as the central directory, after which nothing can be added.
 * Entries may be compressed while they are written or come already staged; both take the same
 * path. Results are also left in zip_last_result, and a status kept by the writer makes later
 * additions fail.
 */
#include "app/zip/zip_writer.h"

#include "app/zip/zip_name.h"
#include "app/zip/zip_result.h"
#include "app/zip/zip_staging.h"
#include "app/zip/zip_time.h"

#include <new>

namespace zel::zip {
namespace {

// A known size this close to 4 GiB may still end above it (deflate adds up to 5 bytes per
// stored block of 32 KiB, encryption 12 bytes), so such an entry gets the zip64 local header
// even in a classic archive.
constexpr uint64_t zip64_local_threshold = max_classic_value - 0x100000;

// Central headers are written in chunks of about this size.
constexpr size_t central_records_chunk = 64 * 1024;

// Puts the Unix mode in the high 16 bits and the Windows attributes in the low ones. The owner's
// write bit is set unless the file is read-only. The mask lets FILE_ATTRIBUTE_ARCHIVE (0x20)
// through, for example, but drops FILE_ATTRIBUTE_NORMAL (0x80).
uint32_t external_attributes(uint32_t windows_attributes) {
    uint32_t mode = (windows_attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? unix_mode_directory : unix_mode_file;
    if ((windows_attributes & FILE_ATTRIBUTE_READONLY) == 0) {
        mode |= unix_mode_owner_write;
    }
    return mode << 16 | (windows_attributes & 0x37);
}

// The order matters: the tag is compared before writer is touched, because a handle with another
// tag may not hold a ZipWriter at all. An earlier error is reported ahead of a finished archive.
uint32_t check_handle(const ZipHandle* handle) {
    if (handle == nullptr) {
        return result::bad_arguments;
    }
    if (handle->tag != zip_handle_tag) {
        return result::mixed_use;
    }
    if (handle->writer->status() != 0) {
        return result::previous_error;
    }
    if (handle->writer->central_directory_written()) {
        return result::already_ended;
    }
    return result::success;
}

// Checks the handle and the name, runs add on the writer and records the result.
template <class Add>
uint32_t run_addition(ZipHandle* handle, const wchar_t* name, Add&& add) {
    uint32_t code = check_handle(handle);
    if (code == result::success && (name == nullptr || *name == L'\0')) {
        code = result::bad_arguments;
    }
    if (code == result::success) {
        try {
            code = add(*handle->writer);
        } catch (const std::bad_alloc&) {
            code = result::no_memory;
        } catch (const std::exception&) {
            code = result::bad_arguments; // the name could not be converted
        }
        if (code == result::success) {
            // Only entries that made it into the archive count as added files; refused or failed
            // ones do not.
            handle->writer->progress().added_files.fetch_add(1);
        }
    }
    zip_last_result = code;
    return code;
}

} // namespace

ZipWriter::ZipWriter(bool zip64, const char* password, PackageProgress& progress)
    : zip64_(zip64), progress_(progress) {
    // An empty password means the same as none: password_ stays unset and nothing is encrypted.
    if (password != nullptr && *password != '\0') {
        password_ = password;
    }
}

ZipEntry ZipWriter::start_entry(std::wstring_view name, const source_info& info) const {
    ZipEntry entry;
    entry.name = entry_name_field(name);
    entry.method = is_stored_name(name) ? method::stored : method::deflated;
    // Decided before the data is written, since the header's layout is then fixed. At 4 GiB
    // deflate can add 131,072 blocks x 5 = 655,360 bytes, which with the encryption header stays
    // below the threshold's margin of 1,048,576.
    entry.zip64_local = zip64_ || info.size > zip64_local_threshold;
    entry.version_needed = entry.zip64_local ? version_needed_zip64 : version_needed_classic;
    // Assumed at first, while the final sizes are unknown; finish_local_header takes it back when
    // it can rewrite the header.
    entry.flags = flag::data_descriptor;
    if (password_) {
        entry.flags |= flag::encrypted;
    }
    if (needs_utf8_flag(entry.name)) {
        entry.flags |= flag::utf8_name;
    }
    if (entry.method == method::deflated) {
        entry.flags |= flag::maximum_compression; // the archive deflates at level 8
    }
    entry.dos_date_time = dos_date_time(info.modified);
    entry.external_attributes = external_attributes(info.attributes);
    // The header lands at the current end of the output, so nothing may be appended between this
    // call and the header itself.
    entry.local_header_offset = output_.size();
    entry.times = {unix_time(info.modified), unix_time(info.accessed), unix_time(info.created)};
    entry.uncompressed_size = info.size;
    const uint64_t overhead = password_ ? encryption_header_size : 0;
    // A stored entry's size is known in advance: 100 bytes with a password make 112. A deflated
    // one is announced as 0 until its data is written.
    entry.compressed_size = entry.method == method::stored ? info.size + overhead : 0;
    return entry;
}

template <class WriteData>
uint32_t ZipWriter::add_entry(std::wstring_view name, const source_info& info, WriteData&& write_data_of) {
    const std::wstring stored_name = archive_name(name);
    if (stored_name.empty()) {
        return result::bad_arguments; // nothing but separators and dot parts
    }
    ZipEntry entry = start_entry(stored_name, info);
    // Remembered because writing the data may change entry.compressed_size, and
    // finish_local_header compares the two.
    const uint64_t first_compressed_size = entry.compressed_size;
    std::string header;
    append_local_header(header, entry);
    if (!output_.append(header.data(), static_cast<uint32_t>(header.size()))) {
        return result::write_failed;
    }
    if (password_) {
        // Each entry starts with a fresh cipher. The encryption header must pass through it before
        // the data does, because encrypting advances the cipher's keys. The cast keeps the low 16
        // bits, the DOS time.
        cipher_.emplace(*password_);
        std::array<uint8_t, encryption_header_size> start = encryption_header(static_cast<uint16_t>(entry.dos_date_time));
        cipher_->encrypt(start.data(), start.size());
        if (!output_.append(start.data(), encryption_header_size)) {
            cipher_.reset();
            return result::write_failed;
        }
    }
    // An entry that fails from here on is not put into entries_, so the central directory does not
    // list it, though its bytes already written are not removed here. Later entries are still
    // found, as their offsets come from the output's size.
    if (const uint32_t code = write_data_of(entry); code != result::success) {
        return code;
    }
    if (const uint32_t code = finish_local_header(entry, first_compressed_size); code != result::success) {
        return code;
    }
    entries_.push_back(std::move(entry));
    return result::success;
}

// The name must not be null, as it becomes a string view; run_addition checks that first. The
// header uses the source's information from before its data is read.
uint32_t ZipWriter::add(const wchar_t* name, zip_source& source) {
    return add_entry(name, source.info(), [&](ZipEntry& entry) { return write_entry_data(entry, source); });
}

uint32_t ZipWriter::add_staged(staged_entry& staged) {
    if (staged.code != result::success) {
        // A cancel is kept in the writer's status and so concerns the whole archive. Other staging
        // failures cost only this entry, and nothing has been written for it yet.
        if (staged.code == result::cancelled) {
            status_ = result::cancelled; // as when the cancel meets the entry here
        }
        return staged.code;
    }
    return add_entry(staged.name, staged.info, [&](ZipEntry& entry) { return write_staged_data(entry, staged); });
}

uint32_t ZipWriter::finish_local_header(ZipEntry& entry, uint64_t first_compressed_size) {
    if (!password_) {
        // The sizes and CRC are known now: put them into the local header, which then needs
        // no data descriptor.
        entry.flags &= static_cast<uint16_t>(~flag::data_descriptor);
        std::string header;
        // The new header must be exactly as long as the first, or it would overwrite the start of
        // the data behind it. That is why the zip64 choice is not made again now that the sizes
        // are known.
        append_local_header(header, entry);
        switch (output_.rewrite(entry.local_header_offset, header.data(), static_cast<uint32_t>(header.size()))) {
        case zip_output::rewrite_result::done:
            return result::success;
        case zip_output::rewrite_result::seek_failed:
            status_ = result::cannot_seek; // where the next record would land is unknown
            return result::cannot_seek;
        case zip_output::rewrite_result::write_failed:
            return result::write_failed;
        }
    }
    // An encrypted entry's header is not rewritten, so its announced size must hold. If 100 stored
    // bytes were announced as 112 and the source gave 150, the entry now has 162 and is refused.
    // Deflated entries announced no size, so they are not compared.
    if (entry.method == method::stored && entry.compressed_size != first_compressed_size) {
        return result::changed_mind; // the local header announced another size
    }
    std::string descriptor;
    // Appended directly behind the data, since that is where a reader looks for the CRC and sizes
    // the local header left out.
    append_data_descriptor(descriptor, entry);
    return output_.append(descriptor.data(), static_cast<uint32_t>(descriptor.size())) ? result::success
                                                                                          : result::write_failed;
}

uint32_t ZipWriter::write_central_directory() {
    // Set before anything is written, so that after a failure close_zip does not write a second
    // directory and check_handle refuses further entries.
    central_directory_written_ = true;
    const uint64_t start = output_.size();
    bool written = true;
    std::string records;
    for (const ZipEntry& entry : entries_) {
        append_central_header(records, entry, zip64_);
        if (records.size() >= central_records_chunk) {
            // After one failed append the short circuit skips the others, so no later records land
            // behind a gap.
            written = written && output_.append(records.data(), static_cast<uint32_t>(records.size()));
            records.clear();
        }
    }
    written = written && output_.append(records.data(), static_cast<uint32_t>(records.size()));
    // Counted before entries_ is emptied, because the end records need the number.
    const uint64_t count = entries_.size();
    entries_ = {};
    if (!written) {
        return result::write_failed;
    }
    // Measured before the end records are appended: they state the size of the central headers
    // alone, and where those start.
    const uint64_t size = output_.size() - start;
    records.clear();
    append_end_records(records, count, size, start, zip64_);
    return output_.append(records.data(), static_cast<uint32_t>(records.size())) ? result::success
                                                                                 : result::write_failed;
}

ZipHandle* create_zip(const wchar_t* path, const char* password, bool zip64, PackageProgress& progress) {
    std::unique_ptr<archive_file> file;
    // A null path is not refused here: the writer is then opened with a null archive file.
    if (path != nullptr) {
        try {
            file = make_archive_file(path);
        } catch (const std::bad_alloc&) {
            zip_last_result = result::no_memory;
            return nullptr;
        }
        if (!file) {
            zip_last_result = result::cannot_open; // the file's own failure left in GetLastError
            return nullptr;
        }
    }
    return create_zip_on(std::move(file), password, zip64, progress);
}

ZipHandle* create_zip_on(std::unique_ptr<archive_file> file, const char* password, bool zip64,
                         PackageProgress& progress) {
    try {
        auto writer = std::make_unique<ZipWriter>(zip64, password, progress);
        if (!writer->open(std::move(file))) {
            zip_last_result = result::cannot_open;
            return nullptr;
        }
        // The caller owns the handle and must end it with close_zip. On the failures above, the
        // writer is destroyed on return.
        auto* handle = new ZipHandle{zip_handle_tag, std::move(writer)};
        zip_last_result = result::success;
        return handle;
    } catch (const std::bad_alloc&) {
        zip_last_result = result::no_memory;
        return nullptr;
    }
}

uint32_t zip_add(ZipHandle* handle, const wchar_t* name, const wchar_t* source) {
    return run_addition(handle, name, [&](ZipWriter& writer) {
        if (source == nullptr) {
            return result::bad_arguments;
        }
        // Opened only after run_addition has accepted the handle and name, so a refused call does
        // not touch the source file. The file is closed when the addition ends.
        const std::unique_ptr<file_source> file = file_source::open(source);
        if (!file) {
            return result::cannot_open;
        }
        return writer.add(name, *file);
    });
}

uint32_t zip_add_source(ZipHandle* handle, const wchar_t* name, zip_source& source) {
    return run_addition(handle, name, [&](ZipWriter& writer) { return writer.add(name, source); });
}

uint32_t zip_check_addition(ZipHandle* handle) {
    const uint32_t code = check_handle(handle);
    // Only a failure is recorded; on success zip_last_result keeps its earlier value, unlike in
    // run_addition, which records both.
    if (code != result::success) {
        zip_last_result = code;
    }
    return code;
}

uint32_t zip_add_staged(ZipHandle* handle, staged_entry& staged) {
    // A staged entry with an empty name gives bad_arguments here, before its own code is looked
    // at.
    return run_addition(handle, staged.name.c_str(), [&](ZipWriter& writer) { return writer.add_staged(staged); });
}

uint32_t zip_write_error(const ZipHandle* handle) {
    // Gives 0 for a null or foreign handle as well, and leaves zip_last_result alone.
    return handle != nullptr && handle->tag == zip_handle_tag ? handle->writer->write_error() : 0;
}

uint32_t zip_write_central_directory(ZipWriter& writer) {
    return writer.write_central_directory();
}

uint32_t close_zip(ZipHandle* handle) {
    // A null or foreign handle is refused and not freed. Past this check the handle is deleted
    // whatever the result, so the caller must not use it again, even after an error.
    if (handle == nullptr || handle->tag != zip_handle_tag) {
        zip_last_result = handle == nullptr ? result::bad_arguments : result::mixed_use;
        return zip_last_result;
    }
    ZipWriter& writer = *handle->writer;
    uint32_t code = result::success;
    // Written even when an earlier error is on record, so that the entries finished before it are
    // listed. It is skipped if the directory was written already.
    if (!writer.central_directory_written()) {
        code = zip_write_central_directory(writer);
    }
    writer.close_output();
    // Read before the delete, which destroys the writer. An earlier error replaces the directory's
    // own result, even when that was a success.
    if (writer.status() != result::success) {
        code = writer.status(); // the cause: the directory only lists what came before it
    }
    delete handle;
    zip_last_result = code;
    return code;
}

} // namespace zel::zip
