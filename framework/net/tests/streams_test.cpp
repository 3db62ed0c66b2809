// streams_test.cpp: the in-memory body streams.
#include "framework/net/model/streams.h"

#include "framework/core/exceptions/exceptions.h"

#include <gtest/gtest.h>

namespace zel::net {
namespace {

// Checks the in-memory streams: where seeks and reads move the input position, how a bad seek is
// reported, and which sizes the output streams refuse. The seek table uses a new stream for each
// row, so no row depends on the one before. The prefix is fixed text that the error message must
// match in full, including the spelled-out stream type.
const std::string seek_error_prefix =
    "zel::net::ContainerRefInputStream<class std::basic_string<char,struct std::char_traits<char>,"
    "class std::allocator<char> > >::Seek: ";

struct seek_row {
    int64_t offset;
    int origin;
    int64_t position; // -1: throws the message below
    const char* error;
};

TEST(ContainerRefInputStream, SeeksWithinTheString) {
    // Origin 0 counts from the start, 1 from the current position and 2 from the end. Row 0 gives
    // 6 - 2 = 4. Position 6, just past the last character, is allowed (row 3), but 7 is not. In
    // row 5 the sum of offset and size does not fit in 64 bits and must still be refused, not wrap
    // round.
    const seek_row rows[] = {
        /*0*/ {-2, 2, 4, nullptr},
        /*1*/ {7, 0, -1, "Invalid seek"},
        /*2*/ {0, 3, -1, "Unknown seek method value"},
        /*3*/ {6, 0, 6, nullptr},
        /*4*/ {-1, 0, -1, "Invalid seek"},
        /*5*/ {INT64_MAX, 2, -1, "Invalid seek"},
        /*6*/ {INT64_MIN, 1, -1, "Invalid seek"},
        /*7*/ {0, -1, -1, "Unknown seek method value"},
    };
    const std::string text = "abcdef";
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(testing::Message() << "row " << i);
        ContainerRefInputStream<std::string> stream(text);
        char first = 0;
        ASSERT_EQ(stream.read(&first, 1), 1u); // position 1 before the seek
        if (rows[i].position >= 0) {
            EXPECT_EQ(stream.Seek(rows[i].offset, rows[i].origin), rows[i].position);
            // Rows that succeed have a null error text, which must not reach the string addition
            // below.
            continue;
        }
        try {
            stream.Seek(rows[i].offset, rows[i].origin);
            // Unlike FAIL, this does not return, so the remaining rows still run.
            ADD_FAILURE() << "no exception";
        } catch (const exceptions::error& e) {
            EXPECT_EQ(e.what(), seek_error_prefix + rows[i].error);
            EXPECT_EQ(e.code(), -1);
        }
        char next = 0;
        EXPECT_EQ(stream.read(&next, 1), 1u);
        EXPECT_EQ(next, 'b'); // the position is unchanged
    }
}

TEST(ContainerRefInputStream, ReadsFromThePosition) {
    const std::string text = "abcdef";
    ContainerRefInputStream<std::string> stream(text);
    EXPECT_EQ(stream.size(), 6u);
    char buffer[10] = {};
    EXPECT_EQ(stream.read(buffer, 0), 0u);
    EXPECT_EQ(stream.Seek(-2, 2), 4);
    // A read past the end is cut short: from position 4 of 6, asking for 10 gives 2 bytes, and the
    // next read gives 0.
    EXPECT_EQ(stream.read(buffer, 10), 2u);
    EXPECT_EQ(std::string(buffer, 2), "ef");
    EXPECT_EQ(stream.read(buffer, 10), 0u);
    EXPECT_EQ(stream.Seek(6, 0), 6);
    EXPECT_EQ(stream.read(buffer, 10), 0u);
}

TEST(InMemoryStreams, RefuseMoreThanOneGibibyte) {
    auto buffer = SimpleBufOutputStream::create();
    EXPECT_THROW(buffer->reserve(in_memory_body_limit + 1), std::bad_alloc);
    // The refused reserve must leave the stream usable, with nothing in it but what is written
    // now.
    buffer->write("ab", 2);
    EXPECT_EQ(buffer->size(), 2u);
    EXPECT_EQ(*buffer->buffer, (std::vector<uint8_t>{'a', 'b'}));

    ContainerOutputStream<std::string> text;
    EXPECT_THROW(text.reserve(in_memory_body_limit + 1), std::bad_alloc);
    // The length is checked before any byte is read.
    EXPECT_THROW(text.write("x", in_memory_body_limit + 1), std::bad_alloc);
    text.write("xyz", 3);
    EXPECT_EQ(text.container, "xyz");
    EXPECT_EQ(text.size(), 3u);
}

TEST(InMemoryStreams, TheLimitItselfFits) {
    // Reserving a whole GiB is beyond a 32-bit test process; the boundary is checked here.
    static_assert(fits_in_memory(0x40000000));
    // The limit is inclusive: 0x40000000 bytes, one GiB, fit and a single byte more does not.
    static_assert(!fits_in_memory(0x40000001));
    auto buffer = SimpleBufOutputStream::create();
    buffer->reserve(1 << 20);
    EXPECT_GE(buffer->buffer->capacity(), 1u << 20);
}

} // namespace
} // namespace zel::net
