// entry_compressor.h: the data of one entry: the source read with a running CRC-32 and written
// stored (copied in chunks) or deflated to a sink. The archive writer uses one for the entries it
// compresses itself; the entry staging (zip_staging.h) keeps one per thread that compresses apart
// from the archive. The deflate state is made at the first deflated entry and reused.
//
//   zel::zip::entry_compressor compressor;
//   const zel::zip::entry_data data = compressor.compress(method::deflated, source, sink, cancelled);
//   if (data.result == zel::zip::entry_data_result::complete) use(data.crc, data.bytes_read);
#pragma once
#include "app/zip/deflate/deflate_state.h"
#include "app/zip/deflate/deflate_stream.h"
#include "app/zip/zip_source.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

namespace zel::zip {

// How the data of one entry went.
enum class entry_data_result { complete, cancelled, read_failed, write_failed, internal_failure, no_memory };

struct entry_data {
    entry_data_result result = entry_data_result::complete;
    uint32_t crc = 0;
    uint64_t bytes_read = 0; // a file that grew or shrank while it was read counts as read
};

// The result code (zip_result.h) of data that did not complete; success for complete.
uint32_t entry_data_code(entry_data_result result);

class entry_compressor {
public:
    // Reads the whole source into the sink (method 0 stored, 8 deflated). The stored copy looks
    // at `cancelled` after each chunk it read, the compressor at every input position. A failed
    // read ends the data with read_failed and is logged with the source's name.
    entry_data compress(uint16_t entry_method, zip_source& source, deflate_sink& sink, const std::atomic<uint8_t>& cancelled);

    // Frees the deflate state (made again when needed).
    void release_memory() noexcept { deflate_state_.reset(); }

private:
    entry_data_result copy_stored(deflate_source& input, deflate_sink& sink, const std::atomic<uint8_t>& cancelled);
    entry_data_result deflate(deflate_source& input, deflate_sink& sink, const std::atomic<uint8_t>& cancelled);

    std::unique_ptr<DeflateState> deflate_state_;
    std::array<uint8_t, 16 * 1024> transfer_buffer_;
};

} // namespace zel::zip
