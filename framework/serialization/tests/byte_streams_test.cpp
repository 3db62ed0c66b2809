// Byte streams: the string and sequence encodings and their checks against broken input.
#include "framework/serialization/byte_streams.h"
#include "framework/serialization/tests/serialization_test_support.h"

#include "framework/core/text/hex_text.h"

#include <functional>

namespace zel::serialization {
namespace {

using test::thrown_text;

// Checks how strings and sequences travel through byte streams: a 4-byte count, low byte first,
// and then the content. The read tests put fixed bytes behind an in_blob_ref_stream and look at
// the target, at the bytes left, or at the error text that thrown_text returns. Where a failed
// read has a target to look at, that target must keep its old content.
std::string hex(const std::vector<uint8_t>& bytes) {
    return bytes_to_hex(bytes.data(), bytes.size());
}

TEST(ByteStreams, StringThenBytes) {
    out_blob_stream out;
    Serialize(out, std::string("abc"));
    Serialize(out, std::vector<uint8_t>{1, 2});
    // Two items in a row, 3 with 616263 and 2 with 0102; the literal is split where the second one
    // starts.
    EXPECT_EQ(hex(out.take()), "03000000616263" "020000000102");
}

TEST(ByteStreams, EmptyStringIsItsLengthAlone) {
    out_blob_stream out;
    Serialize(out, std::string());
    const std::vector<uint8_t> bytes = out.take();
    EXPECT_EQ(hex(bytes), "00000000");
    in_blob_ref_stream in(bytes);
    // Not empty at the start, so the test can tell a cleared target from an untouched one.
    std::string text = "old";
    Deserialize(in, text);
    EXPECT_EQ(text, "");
    EXPECT_EQ(in.remaining(), 0u);
}

TEST(ByteStreams, BrokenLengthsFailAndLeaveTheTarget) {
    struct row {
        const char* label;
        std::vector<uint8_t> bytes;
        const char* text;
    };
    // Three different failures. 4294967295 is refused as a length. 2 is within the 5 bytes of the
    // source and passes that check, but one byte is left to read. In the last row the length
    // itself has 2 of its 4 bytes.
    const row rows[] = {
        {"all ones", {0xff, 0xff, 0xff, 0xff}, "zel::serialization::Deserialize: Invalid string size: 4294967295"},
        {"fits the source, not the rest", {2, 0, 0, 0, 'a'},
         "zel::serialization::in_blob_stream_base::get_impl: Missing data"},
        {"length cut", {1, 0}, "zel::serialization::in_blob_stream_base::get_impl: Missing data"},
    };
    for (const row& r : rows) {
        in_blob_ref_stream in(r.bytes);
        std::string target = "kept";
        EXPECT_EQ(thrown_text([&] { Deserialize(in, target); }), r.text) << r.label;
        EXPECT_EQ(target, "kept") << r.label;
    }
}

TEST(ByteStreams, SequenceCountIsCheckedAgainstTheSource) {
    const std::vector<uint8_t> bytes = {9, 0, 0, 0, 1};
    in_blob_ref_stream in(bytes);
    std::vector<uint8_t> target = {7};
    EXPECT_EQ(thrown_text([&] { DeserializeSeqContainer(in, target); }),
              "zel::serialization::DeserializeSeqContainer: Invalid container size: 9");
    EXPECT_EQ(target, std::vector<uint8_t>{7});

    const std::vector<uint8_t> good = {2, 0, 0, 0, 5, 6};
    in_blob_ref_stream again(good);
    // The 7 kept from the failed read is replaced, not added to.
    DeserializeSeqContainer(again, target);
    EXPECT_EQ(target, (std::vector<uint8_t>{5, 6}));
    EXPECT_EQ(again.remaining(), 0u);
    // The size is that of the whole source and does not shrink as bytes are read, unlike
    // remaining().
    EXPECT_EQ(again.size(), 6u);
}

// A count the bytes left cannot hold fails before any element is made, for each kind of
// element; a count they can just hold reads.
TEST(ByteStreams, SequenceCountIsBoundByTheSmallestElement) {
    struct row {
        const char* label;
        std::vector<uint8_t> bytes;
        std::function<void(in_stream_ifc&)> read;
        const char* text;
    };
    // The argument gives the element type through decltype and its value is not used.
    const auto read_as = [](auto element) {
        return [](in_stream_ifc& in) {
            std::vector<decltype(element)> target;
            DeserializeSeqContainer(in, target);
        };
    };
    // The smallest element is 1 byte for uint8_t, 4 for uint32_t, 4 for an empty string or
    // sequence (its bare count), and 2 + 4 = 6 for the pair. Three strings need 12 bytes and have
    // 8, so they fail, while two need exactly 8 and are read. Two pairs need 12 and have 8; one
    // pair has its 6.
    const row rows[] = {
        {"bytes", {3, 0, 0, 0, 1, 2}, read_as(uint8_t{}),
         "zel::serialization::DeserializeSeqContainer: Invalid container size: 3"},
        {"32-bit numbers", {2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0}, read_as(uint32_t{}),
         "zel::serialization::DeserializeSeqContainer: Invalid container size: 2"},
        {"strings", {3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, read_as(std::string{}),
         "zel::serialization::DeserializeSeqContainer: Invalid container size: 3"},
        {"two empty strings", {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, read_as(std::string{}), ""},
        {"sequences", {2, 0, 0, 0, 0, 0, 0, 0, 0}, read_as(std::vector<uint8_t>{}),
         "zel::serialization::DeserializeSeqContainer: Invalid container size: 2"},
        {"pairs", {2, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0}, read_as(std::pair<uint16_t, std::string>{}),
         "zel::serialization::DeserializeSeqContainer: Invalid container size: 2"},
        {"one pair", {1, 0, 0, 0, 7, 0, 0, 0, 0, 0}, read_as(std::pair<uint16_t, std::string>{}), ""},
    };
    for (const row& r : rows) {
        in_blob_ref_stream in(r.bytes);
        // An empty expected text stands for a read that does not throw.
        EXPECT_EQ(thrown_text([&] { r.read(in); }), r.text) << r.label;
    }
}

} // namespace
} // namespace zel::serialization
