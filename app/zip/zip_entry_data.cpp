// zip_entry_data.cpp: the data of one entry: read from the source with a running CRC-32, and
// written stored or deflated, encrypted when the archive has a password.
#include "app/zip/crc32_update.h"
#include "app/zip/deflate_compressor.h"
#include "app/zip/zip_result.h"
#include "app/zip/zip_writer.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace zel::zip {

struct ZipWriter::current_source final : deflate_source {
    explicit current_source(zip_source& source) : source(source) {}

    // A failed read ends the input; `failed` tells the writer.
    uint32_t read(uint8_t* buffer, uint32_t count) override {
        uint32_t done = 0;
        if (failed || !source.read(buffer, count, done)) {
            failed = true;
            return 0;
        }
        crc = crc32_update(crc, buffer, done);
        bytes_read += done;
        return done;
    }

    zip_source& source;
    uint32_t crc = 0;
    uint64_t bytes_read = 0;
    bool failed = false;
};

class ZipWriter::data_sink final : public deflate_sink {
public:
    explicit data_sink(ZipWriter& writer) : writer_(writer) {}
    bool write(const uint8_t* data, uint32_t count) override { return writer_.write_data(data, count); }

private:
    ZipWriter& writer_;
};

bool ZipWriter::write_data(const uint8_t* data, uint32_t count) {
    compressed_size_ += count;
    if (!cipher_) {
        return output_.append(data, count);
    }
    // Encrypt a copy: stored blocks come straight from the compressor's window.
    encryption_buffer_.resize(transfer_buffer_.size());
    while (count != 0) {
        const uint32_t chunk = std::min<uint32_t>(count, static_cast<uint32_t>(encryption_buffer_.size()));
        std::memcpy(encryption_buffer_.data(), data, chunk);
        cipher_->encrypt(encryption_buffer_.data(), chunk);
        if (!output_.append(encryption_buffer_.data(), chunk)) {
            return false;
        }
        data += chunk;
        count -= chunk;
    }
    return true;
}

entry_data_result ZipWriter::copy_stored() {
    for (;;) {
        const uint32_t read = source_->read(transfer_buffer_.data(), static_cast<uint32_t>(transfer_buffer_.size()));
        if (read == 0) {
            return source_->failed ? entry_data_result::read_failed : entry_data_result::complete;
        }
        if (progress_.cancelled.load(std::memory_order_relaxed) != 0) {
            return entry_data_result::cancelled;
        }
        if (!write_data(transfer_buffer_.data(), read)) {
            return entry_data_result::write_failed;
        }
    }
}

entry_data_result ZipWriter::deflate_file() {
    if (!deflate_state_) {
        deflate_state_.reset(new (std::nothrow) DeflateState);
        if (!deflate_state_) {
            return entry_data_result::no_memory;
        }
    }
    data_sink sink(*this);
    const deflate_outcome outcome = deflate_stream(*deflate_state_, archive_deflate_level, *source_, sink,
                                                   transfer_buffer_, progress_.cancelled);
    switch (outcome.status) {
    case deflate_status::cancelled:
        return entry_data_result::cancelled;
    case deflate_status::write_failed:
        return entry_data_result::write_failed;
    case deflate_status::internal_failure:
        return entry_data_result::internal_failure;
    case deflate_status::complete:
        break;
    }
    return source_->failed ? entry_data_result::read_failed : entry_data_result::complete;
}

uint32_t ZipWriter::write_entry_data(ZipEntry& entry, zip_source& source) {
    current_source reading(source);
    source_ = &reading;
    compressed_size_ = 0;
    const entry_data_result data = entry.method == method::stored ? copy_stored() : deflate_file();
    source_ = nullptr;
    cipher_.reset();
    switch (data) {
    case entry_data_result::complete:
        break;
    case entry_data_result::cancelled:
        // The entry is cut short: nothing after it may claim to be a whole package.
        status_ = result::cancelled;
        return result::cancelled;
    case entry_data_result::read_failed:
        return result::read_failed;
    case entry_data_result::no_memory:
        return result::no_memory;
    case entry_data_result::write_failed:
    case entry_data_result::internal_failure:
        return result::write_failed;
    }
    entry.crc = reading.crc;
    entry.uncompressed_size = reading.bytes_read; // a file that grew or shrank is recorded as read
    entry.compressed_size = compressed_size_ + (password_ ? encryption_header_size : 0);
    if (!entry.zip64_local &&
        (entry.compressed_size >= max_classic_value || entry.uncompressed_size >= max_classic_value)) {
        return result::size_mismatch; // the classic local header cannot hold the sizes
    }
    return result::success;
}

} // namespace zel::zip
