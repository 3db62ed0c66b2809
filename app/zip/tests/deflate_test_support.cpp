/*
 * Makes repeatable inputs, compresses them in memory and decodes the result with zlib. A string
 * passes through memory_source into the compressor and gathers in memory_sink, whose bytes
 * deflate_bytes returns; inflate_raw then turns them back for comparison. The inputs depend only
 * on their arguments, so a failing case can be run again exactly.
 */
#include "app/zip/tests/deflate_test_support.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include <zlib.h>

namespace zel::zip::test_support {

uint32_t memory_source::read(uint8_t* buffer, uint32_t count) {
    ++reads_;
    // The smallest of the request, the chunk and the rest wins: a request for 65,536 with a chunk
    // of 20,000 gets 20,000. Once the string is used up, the result is 0, and that call is counted
    // too.
    const size_t n = std::min<size_t>({count, chunk_, bytes_.size() - position_});
    std::memcpy(buffer, bytes_.data() + position_, n);
    position_ += n;
    return static_cast<uint32_t>(n);
}

std::string deflate_bytes(const std::string& input, int level, DeflateState* state, deflate_outcome* outcome,
                          std::optional<deflate::compare_path> path) {
    std::unique_ptr<DeflateState> own;
    if (state == nullptr) {
        own = std::make_unique<DeflateState>();
        state = own.get();
    }
    memory_source source(input);
    memory_sink sink;
    std::vector<uint8_t> buffer(16 * 1024);
    const std::atomic<uint8_t> not_cancelled{0};
    const deflate_outcome done =
        path ? deflate::deflate_stream_using(*path, *state, level, source, sink, buffer, not_cancelled)
             : deflate_stream(*state, level, source, sink, buffer, not_cancelled);
    if (outcome != nullptr) {
        *outcome = done;
    }
    return sink.bytes;
}

std::optional<std::string> inflate_raw(const std::string& stream) {
    z_stream z{};
    // Negative window bits select raw deflate, without zlib's header and checksum; 15 allows the
    // full 32 KiB distance.
    if (inflateInit2(&z, -15) != Z_OK) {
        return std::nullopt;
    }
    std::string output;
    std::vector<char> buffer(64 * 1024);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
    z.avail_in = static_cast<uInt>(stream.size());
    int status = Z_OK;
    // Each round empties up to 64 KiB. A stream that breaks off ends the loop as well, because
    // inflate reports Z_BUF_ERROR when it can make no progress.
    while (status == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(buffer.data());
        z.avail_out = static_cast<uInt>(buffer.size());
        status = inflate(&z, Z_NO_FLUSH);
        output.append(buffer.data(), buffer.size() - z.avail_out);
    }
    // Bytes left over after the end code count as a rejection.
    const bool whole = status == Z_STREAM_END && z.avail_in == 0;
    inflateEnd(&z);
    return whole ? std::optional<std::string>(output) : std::nullopt;
}

std::string random_bytes(size_t size, uint64_t seed) {
    std::mt19937_64 generator(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(generator() >> 56);
    }
    return bytes;
}

std::string repeated(const std::string& chunk, size_t size) {
    std::string out;
    while (out.size() < size) {
        out += chunk;
    }
    // Whole copies overshoot and are then cut: "abc" at size 7 grows to 9 and ends as "abcabca".
    out.resize(size);
    return out;
}

std::string text_like(size_t size, uint64_t seed) {
    static const char* const words[] = {"task",    "queue",  "worker",  "started", "finished", "error",
                                        "package", "upload", "service", "thread",  "the",      "of",
                                        "scan",    "file",   "registry", "value",  "timeout",  "retry"};
    std::mt19937_64 generator(seed);
    std::string text;
    text.reserve(size + 32);
    while (text.size() < size) {
        // One draw decides everything, through different bits: the word, whether a number and line
        // end follow (about one time in seven), and the number.
        const uint64_t draw = generator();
        text += words[draw % (sizeof words / sizeof words[0])];
        text += (draw >> 8) % 7 == 0 ? ": " + std::to_string((draw >> 16) % 100000) + "\r\n" : " ";
    }
    text.resize(size);
    return text;
}

} // namespace zel::zip::test_support
