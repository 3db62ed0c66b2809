// zip_entry_data.cpp: the data of one entry in the archive: compressed here, or appended from
// its staging, encrypted when the archive has a password.
#include "app/zip/zip_result.h"
#include "app/zip/zip_staging.h"
#include "app/zip/zip_writer.h"

#include <algorithm>
#include <cstring>

namespace zel::zip {
namespace {

constexpr uint32_t encryption_chunk = 16 * 1024;

} // namespace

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
    encryption_buffer_.resize(encryption_chunk);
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

uint32_t ZipWriter::write_entry_data(ZipEntry& entry, zip_source& source) {
    compressed_size_ = 0;
    data_sink sink(*this);
    return record_entry_data(entry, compressor_.compress(entry.method, source, sink, progress_.cancelled));
}

uint32_t ZipWriter::write_staged_data(ZipEntry& entry, staged_entry& staged) {
    compressed_size_ = 0;
    data_sink sink(*this);
    entry_data data = staged.data;
    data.result = staged.bytes.replay(sink);
    return record_entry_data(entry, data);
}

uint32_t ZipWriter::record_entry_data(ZipEntry& entry, const entry_data& data) {
    cipher_.reset();
    if (data.result == entry_data_result::cancelled) {
        // The entry is cut short: nothing after it may claim to be a whole package.
        status_ = result::cancelled;
    }
    if (const uint32_t code = entry_data_code(data.result); code != result::success) {
        return code;
    }
    entry.crc = data.crc;
    entry.uncompressed_size = data.bytes_read; // a file that grew or shrank is recorded as read
    entry.compressed_size = compressed_size_ + (password_ ? encryption_header_size : 0);
    if (!entry.zip64_local &&
        (entry.compressed_size >= max_classic_value || entry.uncompressed_size >= max_classic_value)) {
        return result::size_mismatch; // the classic local header cannot hold the sizes
    }
    return result::success;
}

} // namespace zel::zip
