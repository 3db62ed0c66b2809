// The deflate compressor: the format's edge vectors, round trips through zlib's inflate at
// every level, cancellation, refused output and refused arguments.
#include "app/zip/deflate/deflate_compressor.h"
#include "app/zip/tests/deflate_test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace zel::zip {
namespace {

using test_support::deflate_bytes;
using test_support::inflate_raw;
using test_support::memory_sink;
using test_support::memory_source;
using test_support::random_bytes;
using test_support::repeated;
using test_support::text_like;

TEST(DeflateTest, EmptyInputIsOneFixedBlockWithOnlyTheEndCode) {
    deflate_outcome outcome{};
    const std::string stream = deflate_bytes("", 8, nullptr, &outcome);
    // Bits are read from the lowest up: 1 (last block), 01 (fixed codes), then seven zero bits for
    // the end code. These ten bits are padded to two bytes.
    EXPECT_EQ(stream, std::string("\x03\x00", 2));
    EXPECT_EQ(outcome.status, deflate_status::complete);
    EXPECT_EQ(outcome.compressed_size, 2u);
}

TEST(DeflateTest, RandomBytesBecomeStoredBlocksOf32767BytesPlusFive) {
    const size_t size = 200000; // 6 full blocks and one of 3,398 bytes
    const std::string input = random_bytes(size, 20240611);
    const std::string stream = deflate_bytes(input, 8);
    // Division rounded up: (200,000 + 32,766) / 32,767 gives 7 blocks, so the stream must be
    // 200,035 bytes long.
    const size_t blocks = (size + 32766) / 32767;
    EXPECT_EQ(stream.size(), size + 5 * blocks);
    // The first block: header bits 000 (stored, not last), then LEN and NLEN. Its 32,767 items
    // are literals but for the odd three-byte match, so LEN is 32,767 plus two per match.
    ASSERT_GE(stream.size(), 5u);
    EXPECT_EQ(static_cast<uint8_t>(stream[0]) & 7, 0);
    // LEN and NLEN are stored low byte first. NLEN is the ones' complement of LEN, so the two
    // differ in all 16 bits.
    const uint32_t length = static_cast<uint8_t>(stream[1]) | static_cast<uint8_t>(stream[2]) << 8;
    const uint32_t complement = static_cast<uint8_t>(stream[3]) | static_cast<uint8_t>(stream[4]) << 8;
    EXPECT_EQ(length ^ complement, 0xFFFFu);
    EXPECT_GE(length, 32767u);
    // The margin of 64 leaves room for 32 three-byte matches, at two extra bytes each.
    EXPECT_LE(length, 32767u + 64);
    EXPECT_EQ(stream.substr(5, length), input.substr(0, length));
    EXPECT_EQ(inflate_raw(stream), input);
}

TEST(DeflateTest, IdenticalBytesShrinkBelowOnePercent) {
    const std::string input(100000, 'A');
    const std::string stream = deflate_bytes(input, 8);
    EXPECT_LT(stream.size(), input.size() / 100);
    EXPECT_EQ(inflate_raw(stream), input);
}

struct round_trip_case {
    const char* label;
    std::string input;
};

// The sizes sit on the format's and the window's edges. A match covers at most 258 bytes, so 259
// equal bytes can be one literal and one longest match. 65,274 is 262 below the 65,536 of the
// whole window. The period of 33,000 in the last case is beyond deflate's largest distance of
// 32,768, so no match can reach the previous copy.
std::vector<round_trip_case> round_trip_cases() {
    const std::string text = text_like(300000, 1);
    std::string mixed = text.substr(0, 70000) + random_bytes(40000, 2) + text.substr(70000, 90000);
    std::string sparse = random_bytes(150000, 3);
    // A zero at every seventh place makes one byte value far more frequent than the others, while
    // the six bytes between stay random.
    for (size_t i = 0; i < sparse.size(); i += 7) {
        sparse[i] = 0;
    }
    return {
        {"one byte", "x"},
        {"two bytes", "xy"},
        {"three equal bytes", "aaa"},
        {"258 equal bytes", std::string(258, 'b')},
        {"259 equal bytes", std::string(259, 'b')},
        {"short text", "the cat sat on the mat; the cat sat on the hat"},
        {"window minus look-ahead", text.substr(0, 65274)},
        {"whole window", text.substr(0, 65536)},
        {"window plus one", text.substr(0, 65537)},
        {"text over several slides", text},
        {"text then random then text", mixed},
        {"random with zeros", sparse},
        {"short period", repeated("abcabcabd", 120000)},
        {"far repeats", repeated(random_bytes(33000, 4), 140000)},
    };
}

TEST(DeflateTest, EveryLevelRoundTripsThroughInflate) {
    // One state serves all 14 inputs at 8 levels, 112 runs in a row, so anything a run left behind
    // that changed the next one would show here.
    auto state = std::make_unique<DeflateState>(); // reused, as the writer does
    for (const round_trip_case& c : round_trip_cases()) {
        for (int level = 1; level <= 8; ++level) {
            deflate_outcome outcome{};
            const std::string stream = deflate_bytes(c.input, level, state.get(), &outcome);
            EXPECT_EQ(outcome.status, deflate_status::complete) << c.label << ", level " << level;
            EXPECT_EQ(outcome.compressed_size, stream.size()) << c.label << ", level " << level;
            // A stream that zlib rejects gives an empty optional, which equals no string, so it
            // fails here as well. Comparing inside EXPECT_TRUE keeps a failure from printing
            // inputs of up to 300,000 bytes.
            EXPECT_TRUE(inflate_raw(stream) == c.input) << c.label << ", level " << level;
        }
    }
}

TEST(DeflateTest, HigherLevelsCompressTextBetter) {
    const std::string input = text_like(200000, 5);
    const size_t level1 = deflate_bytes(input, 1).size();
    const size_t level8 = deflate_bytes(input, 8).size();
    EXPECT_LT(level8, level1);
    // Without this bound, two poor results would pass as long as level 8 was slightly the better.
    // It asks for fewer than 66,666 bytes.
    EXPECT_LT(level8, input.size() / 3);
}

TEST(DeflateTest, TinyChunksAndATinyOutputBufferGiveTheSameStream) {
    const std::string input = text_like(90000, 6);
    const std::string expected = deflate_bytes(input, 8);
    auto state = std::make_unique<DeflateState>();
    // The 90,000 bytes arrive in at least 90 reads and leave through a 16-byte buffer, the
    // smallest size accepted: the refusal test below shows 15 turned down. The expected stream
    // came through a 16 KiB buffer from a source without a chunk limit, so equality shows that
    // neither size influences the output.
    memory_source source(input, 1000);
    memory_sink sink;
    std::vector<uint8_t> buffer(16);
    const std::atomic<uint8_t> not_cancelled{0};
    const deflate_outcome outcome = deflate_stream(*state, 8, source, sink, buffer, not_cancelled);
    EXPECT_EQ(outcome.status, deflate_status::complete);
    EXPECT_EQ(sink.bytes, expected);
}

TEST(DeflateTest, RefusedArgumentsAreInternalFailures) {
    struct refusal {
        int level;
        size_t buffer_size;
        const char* failure;
    };
    // Each row is one step outside what is accepted: levels run from 1 to 8, and the buffer needs
    // 16 bytes.
    const refusal refusals[] = {
        {0, 16384, "bad pack level"},
        {9, 16384, "bad pack level"},
        {8, 15, "output buffer too small for in-memory compression"},
    };
    auto state = std::make_unique<DeflateState>();
    for (const refusal& r : refusals) {
        const std::string input = "abc";
        memory_source source(input);
        memory_sink sink;
        std::vector<uint8_t> buffer(r.buffer_size);
        const std::atomic<uint8_t> not_cancelled{0};
        const deflate_outcome outcome = deflate_stream(*state, r.level, source, sink, buffer, not_cancelled);
        EXPECT_EQ(outcome.status, deflate_status::internal_failure) << r.level;
        EXPECT_STREQ(outcome.failure, r.failure) << r.level;
        // A refusal has to come before any output, so that nothing of a stream reaches the
        // archive.
        EXPECT_TRUE(sink.bytes.empty()) << r.level;
    }
}

// Sets the flag while it delivers its third chunk, as the window does from another thread.
class cancelling_source : public memory_source {
public:
    cancelling_source(const std::string& bytes, std::atomic<uint8_t>& flag) : memory_source(bytes, 20000), flag_(flag) {}
    uint32_t read(uint8_t* buffer, uint32_t count) override {
        // reads() counts the calls already finished, so 2 means that this call is the third. The
        // flag is set before the bytes are delivered, and the compressor still receives a full
        // chunk with it.
        if (reads() == 2) {
            flag_.store(1);
        }
        return memory_source::read(buffer, count);
    }

private:
    // Refers to the same flag that the test hands to deflate_stream; the flag must outlive the
    // source.
    std::atomic<uint8_t>& flag_;
};

TEST(DeflateTest, CancelStopsAtTheNextInputPosition) {
    const std::string input = text_like(400000, 8);
    std::atomic<uint8_t> cancelled{0};
    cancelling_source source(input, cancelled);
    memory_sink sink;
    auto state = std::make_unique<DeflateState>();
    std::vector<uint8_t> buffer(16 * 1024);
    const deflate_outcome outcome = deflate_stream(*state, 8, source, sink, buffer, cancelled);
    EXPECT_EQ(outcome.status, deflate_status::cancelled);
    // The third read happened while the window was being filled; compressing on would have
    // needed a fourth after at most 32 KiB of positions.
    EXPECT_EQ(source.reads(), 3u);
    // Three reads of at most 20,000 bytes deliver 60,000 of the 400,000, so the output has to stay
    // well below a whole run's.
    EXPECT_LT(sink.bytes.size(), input.size() / 4);
}

class refusing_sink : public deflate_sink {
public:
    // Takes nothing and counts the calls, so the test can tell whether the compressor asks again
    // after a refusal.
    bool write(const uint8_t*, uint32_t) override {
        ++writes;
        return false;
    }
    int writes = 0;
};

TEST(DeflateTest, RefusedOutputEndsTheRunEarly) {
    // Random bytes leave as stored blocks and text as compressed ones, so the refusal is met on
    // both ways out. The text is longer because it takes more input to fill the output buffer.
    for (const auto& input : {random_bytes(600000, 9), text_like(3000000, 10)}) {
        memory_source source(input, 65536);
        refusing_sink sink;
        auto state = std::make_unique<DeflateState>();
        std::vector<uint8_t> buffer(16 * 1024);
        const std::atomic<uint8_t> not_cancelled{0};
        const deflate_outcome outcome = deflate_stream(*state, 8, source, sink, buffer, not_cancelled);
        EXPECT_EQ(outcome.status, deflate_status::write_failed);
        EXPECT_EQ(sink.writes, 1); // later output is dropped
        // A run to the end needs at least 10 reads for the 600,000 bytes and 46 for the 3,000,000.
        // The limits are 9 and 45, so reading the whole input fails the test.
        EXPECT_LT(source.reads(), input.size() / 65536);
    }
}

} // namespace
} // namespace zel::zip
