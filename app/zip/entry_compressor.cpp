// entry_compressor.cpp: reading, checksumming and compressing one entry's data (see
// entry_compressor.h).
#include "app/zip/entry_compressor.h"

#include "app/zip/crc32_update.h"
#include "app/zip/deflate/deflate_compressor.h"
#include "app/zip/zip_records.h"
#include "app/zip/zip_result.h"
#include "framework/core/exceptions/format.h"
#include "framework/core/log/log_client.h"
#include "framework/core/log/log_tag.h"

#include <new>

namespace zel::zip {
namespace {

// Runs the source of one entry through a wrapper that checksums and counts the bytes, then into
// the sink, either copied as is or deflated. The wrapper hands a failed read on as an end of
// input, so both paths finish normally and compress() turns that into a read failure afterwards.
// The two paths share one transfer buffer, so a compressor can work on only one entry at a time.
constexpr log::tag zip_tag = log::make_tag("zip");

// The source as the compressor's input, with the running CRC. A failed read ends the input;
// `failed` tells the caller.
struct checksummed_input final : deflate_source {
    explicit checksummed_input(zip_source& source) : source(source) {}

    uint32_t read(uint8_t* buffer, uint32_t count) override {
        uint32_t done = 0;
        // A failure sticks: later calls return 0 without asking the source again. What the failing
        // call put in done is neither counted nor checksummed.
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

} // namespace

uint32_t entry_data_code(entry_data_result result) {
    switch (result) {
    case entry_data_result::complete:
        return result::success;
    case entry_data_result::cancelled:
        return result::cancelled;
    case entry_data_result::read_failed:
        return result::read_failed;
    case entry_data_result::no_memory:
        return result::no_memory;
    // An internal failure has no code of its own here and is reported as a failed write.
    case entry_data_result::write_failed:
    case entry_data_result::internal_failure:
        break;
    }
    return result::write_failed;
}

entry_data entry_compressor::compress(uint16_t entry_method, zip_source& source, deflate_sink& sink,
                                      const std::atomic<uint8_t>& cancelled) {
    checksummed_input input(source);
    entry_data data;
    data.result = entry_method == method::stored ? copy_stored(input, sink, cancelled) : deflate(input, sink, cancelled);
    // Only a complete result is replaced, so a cancellation or failed write keeps its own result
    // even if a read failed too.
    if (data.result == entry_data_result::complete && input.failed) {
        data.result = entry_data_result::read_failed;
    }
    if (data.result == entry_data_result::read_failed) {
        log::write_error_line(zip_tag, support::format_wide(L"Error reading file '%s' (error %u)",
                                                            source.name().c_str(), source.last_error()));
    }
    // Filled in for every result. After a cancelled stored copy they include the last chunk read,
    // which was never written.
    data.crc = input.crc;
    data.bytes_read = input.bytes_read;
    return data;
}

entry_data_result entry_compressor::copy_stored(deflate_source& input, deflate_sink& sink,
                                                const std::atomic<uint8_t>& cancelled) {
    // With a source that fills each request, 40,000 bytes arrive as 16,384, 16,384 and 7,232; the
    // fourth read returns 0 and ends the loop. An empty source writes nothing.
    for (;;) {
        const uint32_t read = input.read(transfer_buffer_.data(), static_cast<uint32_t>(transfer_buffer_.size()));
        if (read == 0) {
            return entry_data_result::complete; // the end, or a failed read the caller sees
        }
        if (cancelled.load(std::memory_order_relaxed) != 0) {
            return entry_data_result::cancelled;
        }
        if (!sink.write(transfer_buffer_.data(), read)) {
            return entry_data_result::write_failed;
        }
    }
}

entry_data_result entry_compressor::deflate(deflate_source& input, deflate_sink& sink,
                                            const std::atomic<uint8_t>& cancelled) {
    if (!deflate_state_) {
        // The nothrow form gives null instead of an exception, so lack of memory becomes a result,
        // before any input is read.
        deflate_state_.reset(new (std::nothrow) DeflateState);
        if (!deflate_state_) {
            return entry_data_result::no_memory;
        }
    }
    const deflate_outcome outcome =
        deflate_stream(*deflate_state_, archive_deflate_level, input, sink, transfer_buffer_, cancelled);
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
    return entry_data_result::complete;
}

} // namespace zel::zip
