// lzma_packer_test.cpp: round trips through every source and destination, the header, streams
// made by xz, forged and truncated streams, and the argument checks.
#include "app/packer/lzma_alone_header.h"
#include "app/packer/lzma_packer.h"
#include "framework/core/tests/caught_exception.h"
#include "framework/core/tests/log_test_support.h"
#include "framework/core/tests/temp_test_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace zel::packers {
namespace {

using test_support::caught;
using test_support::read_shared;
using test_support::temp_folder;
using test_support::write_file;

// `printf 'Caseloom packs its tools.\n' | xz --format=lzma -9`: unknown size, end mark.
const std::vector<uint8_t> xz_stream = {
    0x5d, 0x00, 0x00, 0x00, 0x04, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00, 0x21, 0x98, 0x4a,
    0x66, 0x67, 0x52, 0x91, 0x64, 0x24, 0xb0, 0x84, 0x8d, 0xa8, 0x36, 0x8d, 0xc8, 0xec, 0x55, 0x01, 0xe3,
    0xc3, 0xc3, 0x1b, 0x29, 0xec, 0x56, 0xad, 0x22, 0xbd, 0x1f, 0xff, 0xfd, 0xd1, 0x40, 0x00};
// 26 bytes, the number KnownSizeFollowedByAnEndMarkDecodes writes into the header.
const std::string xz_text = "Caseloom packs its tools.\n";

// The standard fixes mt19937's sequence, so a seed gives the same bytes on each run. Such data
// hardly compresses, which keeps the packed stream about as long as the input.
std::vector<uint8_t> random_bytes(size_t count, uint32_t seed) {
    std::mt19937 engine(seed);
    std::vector<uint8_t> bytes(count);
    for (auto& byte : bytes) {
        byte = static_cast<uint8_t>(engine());
    }
    return bytes;
}

// Whole lines are added until count is reached, then the last one is cut. For 120 bytes, three
// lines of 50 make 150 and resize drops 30.
std::vector<uint8_t> text_bytes(size_t count) {
    std::vector<uint8_t> bytes;
    const std::string line = "line of a log file that repeats with a counter ";
    for (size_t i = 0; bytes.size() < count; ++i) {
        const std::string text = line + std::to_string(i) + "\r\n";
        bytes.insert(bytes.end(), text.begin(), text.end());
    }
    bytes.resize(count);
    return bytes;
}

std::vector<uint8_t> as_bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

std::string as_text(const std::vector<uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

uint64_t header_size_of(const std::vector<uint8_t>& stream) {
    return read_lzma_alone_header(stream.data(), stream.size()).uncompressed_size;
}

void set_header_size(std::vector<uint8_t>& stream, uint64_t size) {
    // Least significant byte first, into bytes 5 to 12: a size of 26 sets byte 5 to 0x1a and the
    // other seven to 0. The stream must already hold a full header.
    for (size_t i = 0; i < 8; ++i) {
        stream[lzma_properties_size + i] = static_cast<uint8_t>(size >> (8 * i));
    }
}

int32_t code_of(const std::optional<exceptions::error>& e) {
    // A call that did not throw yields a number none of the tests expects, so the comparison fails
    // instead of reading an empty optional.
    return e ? e->code() : -12345;
}

TEST(LzmaPackerTest, BuffersRoundTripWithTheSizeInTheHeader) {
    // The sizes reach different paths: no input at all, a single byte, text that shrinks well, and
    // random data whose packed form needs more than one 1 MiB output chunk.
    const struct {
        const char* label;
        std::vector<uint8_t> data;
    } rows[] = {
        {"empty", {}},
        {"one byte", {0x42}},
        {"text 300 KiB", text_bytes(300 * 1024)},
        {"random 2.5 MiB (several chunks)", random_bytes(2'600'000, 7)},
    };
    lzma_packer packer;
    const uint8_t none = 0;
    for (const auto& row : rows) {
        // An empty buffer still needs an address: a null buffer is a missing argument.
        const uint8_t* data = row.data.empty() ? &none : row.data.data();
        const std::vector<uint8_t> packed = packer.compress_to_vector(data, row.data.size());
        ASSERT_GE(packed.size(), lzma_alone_header_size) << row.label;
        EXPECT_EQ(packed[0], 0x5d) << row.label;
        // Puts the little-endian dictionary size together: the bytes 00 00 80 00 give 0x80 shifted
        // left by 16, which is 0x800000, the packer's dictionary_size.
        EXPECT_EQ(packed[1] | packed[2] << 8 | packed[3] << 16 | packed[4] << 24, 0x800000) << row.label;
        EXPECT_EQ(header_size_of(packed), row.data.size()) << row.label;
        EXPECT_EQ(packer.decompress_to_vector(packed.data(), packed.size()), row.data) << row.label;
    }
}

TEST(LzmaPackerTest, EmptyInputIsHeaderAndFiveBytes) {
    lzma_packer packer;
    const uint8_t none = 0;
    // The body is not empty even without data: closing LZMA's range coder writes five bytes after
    // the 13-byte header.
    EXPECT_EQ(packer.compress_to_vector(&none, 0).size(), 13u + 5u);
}

TEST(LzmaPackerTest, FilesAndHandlesRoundTrip) {
    temp_folder folder;
    // Larger than one chunk, so the file route has to refill: 1,048,576 bytes first, then 451,424,
    // then a read of zero that ends the input.
    const std::vector<uint8_t> data = text_bytes(1'500'000);
    ASSERT_TRUE(write_file(folder.file(L"source.bin"), as_text(data)));
    lzma_packer packer;

    packer.compress_file(folder.file(L"source.bin"), folder.file(L"packed.lzma"));
    const std::string packed = read_shared(folder.file(L"packed.lzma"));
    EXPECT_EQ(header_size_of(as_bytes(packed)), data.size());
    packer.decompress_file(folder.file(L"packed.lzma"), folder.file(L"restored.bin"));
    EXPECT_EQ(read_shared(folder.file(L"restored.bin")), as_text(data));

    packer.compress_to_file(data.data(), data.size(), folder.file(L"buffer.lzma"));
    // Both routes use the same options and the same total size, so the way the input is cut into
    // pieces must not show in the result.
    EXPECT_EQ(read_shared(folder.file(L"buffer.lzma")), packed) << "the same bytes from a buffer and a file";
    packer.decompress_to_file(packed.data(), packed.size(), folder.file(L"from-buffer.bin"));
    EXPECT_EQ(read_shared(folder.file(L"from-buffer.bin")), as_text(data));
}

TEST(LzmaPackerTest, DecodesXzStreamWithUnknownSizeAndEndMark) {
    temp_folder folder;
    lzma_packer packer;
    EXPECT_EQ(as_text(packer.decompress_to_vector(xz_stream.data(), xz_stream.size())), xz_text);
    // The file route is checked as well, because without a size decode has nothing to reserve and
    // depends on the end mark to stop.
    packer.decompress_to_file(xz_stream.data(), xz_stream.size(), folder.file(L"out.txt"));
    EXPECT_EQ(read_shared(folder.file(L"out.txt")), xz_text);
}

TEST(LzmaPackerTest, KnownSizeFollowedByAnEndMarkDecodes) {
    std::vector<uint8_t> stream = xz_stream;
    // Only the header changes; the body keeps its end mark. decode limits its first round to 26
    // bytes and must accept the stream although the mark follows them.
    set_header_size(stream, xz_text.size());
    lzma_packer packer;
    EXPECT_EQ(as_text(packer.decompress_to_vector(stream.data(), stream.size())), xz_text);
}

TEST(LzmaPackerTest, SizeZeroDecodesNothing) {
    // Keeps the header alone. This decodes because a known size of zero returns before the body is
    // touched; with another size the same 13 bytes would be a cut stream.
    std::vector<uint8_t> stream(xz_stream.begin(), xz_stream.begin() + lzma_alone_header_size);
    set_header_size(stream, 0);
    lzma_packer packer;
    EXPECT_TRUE(packer.decompress_to_vector(stream.data(), stream.size()).empty());
}

TEST(LzmaPackerTest, ShortOrCutStreamsAreErrors) {
    lzma_packer packer;
    const std::vector<uint8_t> data = random_bytes(200'000, 3);
    const std::vector<uint8_t> packed = packer.compress_to_vector(data.data(), data.size());

    // One byte short of a header, so the failure comes from the header reader with its own code
    // 13, before a decoder exists.
    const auto header = caught<exceptions::error>([&] { packer.decompress_to_vector(packed.data(), 12); });
    ASSERT_TRUE(header);
    EXPECT_EQ(header->code(), 13);
    EXPECT_STREQ(header->what(), "Unable to read LZMA header!");

    // With 13 bytes the decoder has no input at all, with 14 it takes one byte and then starves.
    // The longer cuts stop in the middle of the data and just before its end. All must end in the
    // same error and not in a shortened result.
    for (const size_t cut : {size_t{13}, size_t{14}, packed.size() / 2, packed.size() - 1}) {
        const auto e = caught<exceptions::error>([&] { packer.decompress_to_vector(packed.data(), cut); });
        ASSERT_TRUE(e) << cut;
        EXPECT_EQ(e->code(), 1) << cut;
        EXPECT_STREQ(e->what(), "The LZMA stream has ended prematurely!") << cut;
    }
    // Without a size the end mark is the only end: a stream cut before it is an error too.
    for (const size_t cut : {size_t{20}, xz_stream.size() - 1}) {
        const auto e = caught<exceptions::error>([&] { packer.decompress_to_vector(xz_stream.data(), cut); });
        ASSERT_TRUE(e) << cut;
        EXPECT_EQ(e->code(), 1) << cut;
    }
}

TEST(LzmaPackerTest, ForgedSizeIsAnErrorWithoutHugeReservationOrFile) {
    temp_folder folder;
    lzma_packer packer;
    const std::vector<uint8_t> data = text_bytes(100'000);
    std::vector<uint8_t> stream = packer.compress_to_vector(data.data(), data.size());
    // Claims 2,147,483,632 bytes where the body holds 100,000. The decoder delivers the real
    // bytes, then runs out of input and fails with code 1.
    set_header_size(stream, 0x7FFFFFF0);

    EXPECT_EQ(code_of(caught<exceptions::error>([&] { packer.decompress_to_vector(stream.data(), stream.size()); })), 1);

    const std::wstring path = folder.file(L"forged.bin");
    {
        win::unique_handle file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                            FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(file);
        // decompress_to_handle leaves the caller's file in place on failure, so its size can be
        // measured afterwards; decompress_to_file below deletes its output instead.
        EXPECT_EQ(code_of(caught<exceptions::error>(
                      [&] { packer.decompress_to_handle(stream.data(), stream.size(), file.get()); })),
                  1);
        LARGE_INTEGER size{};
        ASSERT_TRUE(GetFileSizeEx(file.get(), &size));
        // 100,000 bytes, not the claimed size: the file grows only by what write_all receives.
        EXPECT_EQ(size.QuadPart, static_cast<LONGLONG>(data.size())) << "only what was decoded is on disk";
    }

    const std::wstring output = folder.file(L"deleted.bin");
    EXPECT_EQ(code_of(caught<exceptions::error>(
                  [&] { packer.decompress_to_file(stream.data(), stream.size(), output); })),
              1);
    // This value is what GetFileAttributesW returns for a path that does not exist.
    EXPECT_EQ(GetFileAttributesW(output.c_str()), INVALID_FILE_ATTRIBUTES) << "a failed output is removed";
}

TEST(LzmaPackerTest, CorruptStreamsFailWithoutCrashing) {
    lzma_packer packer;
    const std::vector<uint8_t> data = random_bytes(50'000, 11);
    const std::vector<uint8_t> packed = packer.compress_to_vector(data.data(), data.size());
    // Fixed seeds make a failing pattern repeatable; the seed is printed with the failure.
    for (uint32_t seed = 0; seed < 40; ++seed) {
        std::vector<uint8_t> broken = packed;
        std::mt19937 engine(seed);
        for (int flips = 0; flips < 8; ++flips) {
            // The position always lies behind the header, so properties and size stay intact. The
            // mask is 1 to 255, never 0, so each flip really changes the byte it hits.
            broken[lzma_alone_header_size + engine() % (broken.size() - lzma_alone_header_size)] ^=
                static_cast<uint8_t>(1 + engine() % 255);
        }
        // Both outcomes are allowed, as damaged data may still decode to something. What must hold
        // is the limit: the untouched header says 50,000 bytes and decode never delivers more.
        // Another type of exception would escape and fail the test.
        try {
            const std::vector<uint8_t> result = packer.decompress_to_vector(broken.data(), broken.size());
            EXPECT_LE(result.size(), data.size()) << seed;
        } catch (const exceptions::error&) {
        }
    }
    std::vector<uint8_t> bad_properties = packed;
    bad_properties[0] = 0xFF;  // lc/lp/pb out of range
    // The properties are refused before any decoding, and sdk_code turns liblzma's options error
    // into 4.
    EXPECT_EQ(code_of(caught<exceptions::error>(
                  [&] { packer.decompress_to_vector(bad_properties.data(), bad_properties.size()); })),
              4);
}

TEST(LzmaPackerTest, FailedCompressionRemovesItsOutput) {
    temp_folder folder;
    lzma_packer packer;
    // The source is opened before the output is created, so the error is the one for the missing
    // file and names the input.
    const auto missing = caught<exceptions::error>(
        [&] { packer.compress_file(folder.file(L"missing.bin"), folder.file(L"out.lzma")); });
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->code(), ERROR_FILE_NOT_FOUND);
    EXPECT_NE(std::string(missing->what()).find("Unable to open file '"), std::string::npos);

    // An input handle without read access fails while encoding; the new output goes again.
    ASSERT_TRUE(write_file(folder.file(L"source.bin"), "some input"));
    // The handle passes the validity check and gives its size, so the failure appears only at the
    // first ReadFile, after the header has been written.
    const win::unique_handle unreadable(CreateFileW(folder.file(L"source.bin").c_str(), GENERIC_WRITE,
                                                    FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(unreadable);
    // Expects sdk_read_error: refill replaces the Windows error with the SDK's number.
    EXPECT_EQ(code_of(caught<exceptions::error>([&] {
                  const win::unique_handle out(CreateFileW(folder.file(L"x.lzma").c_str(), GENERIC_WRITE, 0,
                                                           nullptr, CREATE_ALWAYS, 0, nullptr));
                  packer.compress_handle(unreadable.get(), out.get());
              })),
              8);
}

// The output fills the disk part-way through the stream: the failure leaves no partial file.
TEST(LzmaPackerFullDisk, FailedCompressionRemovesItsPartlyWrittenOutput) {
    const std::wstring disk = test_support::small_disk_folder();
    // Skipped, not failed, where no such disk has been set up.
    if (disk.empty()) {
        GTEST_SKIP() << "needs a small disk (scripts/small-disk)";
    }
    temp_folder folder;
    const std::vector<uint8_t> input = random_bytes(1024 * 1024, 7); // does not shrink: ends far past the disk
    ASSERT_TRUE(write_file(folder.file(L"input.bin"), std::string(input.begin(), input.end())));
    const std::wstring output = disk + L"\\out.lzma";
    lzma_packer packer;
    // compress_file creates the output itself, so with_new_output is responsible for removing it
    // when encode throws.
    const auto failure = caught<exceptions::error>([&] { packer.compress_file(folder.file(L"input.bin"), output); });
    ASSERT_TRUE(failure);
    // Code 9 shows that the header still fitted: a failed header write would carry the Windows
    // error instead.
    EXPECT_EQ(failure->code(), 9) << "the SDK's write error: the disk filled while the stream was written";
    EXPECT_FALSE(test_support::file_exists(output));
}

TEST(LzmaPackerTest, ArgumentChecksAndUnsupported) {
    lzma_packer packer;
    const uint8_t byte = 0;
    // The expected codes are Windows errors: 87 for an invalid parameter, 120 for a call that is
    // not implemented, 3 for a path that was not found. The rows with a bad handle also pass a
    // one-byte buffer; 87 shows that the handle is checked before the header is read, which would
    // give 13.
    const struct {
        const char* label;
        std::function<void()> call;
        int32_t code;
    } rows[] = {
        {"decode no buffer", [&] { packer.decompress_to_vector(nullptr, 20); }, 87},
        {"decode bad handle", [&] { packer.decompress_to_handle(&byte, 1, INVALID_HANDLE_VALUE); }, 87},
        {"decode handles", [&] { packer.decompress_handle(nullptr, nullptr); }, 87},
        {"encode no buffer", [&] { packer.compress_to_vector(nullptr, 1); }, 87},
        {"encode bad handle", [&] { packer.compress_to_handle(&byte, 1, nullptr); }, 87},
        {"encode handles", [&] { packer.compress_handle(INVALID_HANDLE_VALUE, nullptr); }, 87},
        {"unsupported", [&] { packer.unsupported(); }, 120},
        {"create output", [&] { packer.compress_to_file(&byte, 1, L"Q:\\no\\such\\folder\\x.lzma"); }, 3},
    };
    for (const auto& row : rows) {
        const auto e = caught<exceptions::error>(row.call);
        // Stops at the first call that does not throw, since the next line reads the exception.
        ASSERT_TRUE(e) << row.label;
        EXPECT_EQ(e->code(), row.code) << row.label;
    }
}

TEST(LzmaPackerTest, OnePackerServesManyStreams) {
    lzma_packer packer;
    // The inputs grow from 10,000 to 50,000 bytes, and between them the decoder switches from a
    // known size without an end mark to an unknown size with one. Anything left over in the reused
    // streams from the previous call would spoil the next result.
    for (uint32_t i = 0; i < 5; ++i) {
        const std::vector<uint8_t> data = random_bytes(10'000 * (i + 1), i);
        const std::vector<uint8_t> packed = packer.compress_to_vector(data.data(), data.size());
        EXPECT_EQ(packer.decompress_to_vector(packed.data(), packed.size()), data) << i;
        EXPECT_EQ(as_text(packer.decompress_to_vector(xz_stream.data(), xz_stream.size())), xz_text) << i;
    }
}

} // namespace
} // namespace zel::packers
