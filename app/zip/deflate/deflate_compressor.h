// deflate_compressor.h: the deflate compressor of the package archive: one raw deflate stream
// (RFC 1951, no zlib or gzip wrapper) per input, with lazy matching over hash chains at levels
// 4 to 8 and greedy matching at 1 to 3.
//
//   auto state = std::make_unique<zel::zip::DeflateState>();   // reused for every input
//   const zel::zip::deflate_outcome done =
//       zel::zip::deflate_stream(*state, 8, source, sink, buffer, cancelled);
//   if (done.status == zel::zip::deflate_status::complete) use(done.compressed_size);
#pragma once
#include "app/zip/deflate/deflate_compare.h"
#include "app/zip/deflate/deflate_state.h"
#include "app/zip/deflate/deflate_stream.h"

#include <atomic>
#include <cstdint>
#include <span>

namespace zel::zip {

// The level the package archive uses.
inline constexpr int archive_deflate_level = 8;

enum class deflate_status {
    complete,         // the whole input went into a finished stream
    cancelled,        // stopped at the next input position after `cancelled` was set
    write_failed,     // the sink refused output; the stream is incomplete
    internal_failure, // an internal check failed (see failure); the stream was still finished
};

struct deflate_outcome {
    deflate_status status;
    uint64_t compressed_size; // bytes handed to the sink
    const char* failure;      // the first failed internal check, or null
};

// Compresses everything the source delivers at level 1..8. Output collects in output_buffer
// (16 bytes at least) and goes to the sink whenever it is full; stored blocks go to the sink
// straight from the window. The lazy loop polls cancelled at every input position.
deflate_outcome deflate_stream(DeflateState& state, int level, deflate_source& source, deflate_sink& sink,
                               std::span<uint8_t> output_buffer, const std::atomic<uint8_t>& cancelled);

namespace deflate {

// deflate_stream with the match comparison given rather than chosen from the processor's
// features, so that both can be exercised on one machine. They give the same stream.
deflate_outcome deflate_stream_using(compare_path path, DeflateState& state, int level, deflate_source& source,
                                     deflate_sink& sink, std::span<uint8_t> output_buffer,
                                     const std::atomic<uint8_t>& cancelled);

} // namespace deflate

} // namespace zel::zip
