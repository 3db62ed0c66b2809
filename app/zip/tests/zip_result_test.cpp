// Result codes, their texts and the last result.
#include "app/zip/zip_result.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace zel::zip {
namespace {

// Formats a code into a full-size buffer and returns the text as a string of its own, since the
// buffer ends with the call. It also checks that the returned length leaves out the terminator.
std::string message_of(uint32_t code) {
    char buffer[zip_message_buffer_size];
    // Filled with a letter, so that a terminator the function did not write cannot be there by
    // luck.
    std::memset(buffer, 'x', sizeof buffer);
    const uint32_t length = format_zip_message(code, buffer);
    EXPECT_EQ(length, std::strlen(buffer)) << code;
    return buffer;
}

TEST(ZipResultTest, EveryCodeHasItsText) {
    struct row {
        uint32_t code;
        const char* text;
    };
    // The last two rows are codes without a text of their own: one in the gap between 0x2000000
    // and 0x4000000, one that merely lies between known codes. Both must give the fallback text.
    const row rows[] = {
        {0x0, "Success"},
        {0x100, "Culdn't duplicate handle"},
        {0x200, "Couldn't create/open file"},
        {0x300, "Failed to allocate memory"},
        {0x400, "Error writing to file"},
        {0x500, "File not found in the zipfile"},
        {0x600, "Still more data to unzip"},
        {0x700, "Zipfile is corrupt or not a zipfile"},
        {0x800, "Error reading file"},
        {0x10000, "Caller: faulty arguments"},
        {0x20000, "Caller: can only get memory of a memory zipfile"},
        {0x30000, "Caller: not enough space allocated for memory zipfile"},
        {0x40000, "Caller: there was a previous error"},
        {0x50000, "Caller: additions to the zip have already been ended"},
        {0x60000, "Zip-bug: the anticipated size turned out wrong"},
        {0x70000, "Caller: the file had already been partially unzipped"},
        {0x80000, "Caller: mixing creation and opening of zip"},
        {0x90000, "Caller: the addition was cancelled"},
        {0x1000000, "Zip-bug: internal initialisation not completed"},
        {0x2000000, "Zip-bug: trying to seek the unseekable"},
        {0x4000000, "Zip-bug: tried to change mind, but not allowed"},
        {0x5000000, "Zip-bug: an internal error during flation"},
        {0x3000000, "unknown zip result code"},
        {0x12345, "unknown zip result code"},
    };
    for (const row& r : rows) {
        EXPECT_EQ(message_of(r.code), r.text) << std::hex << r.code;
    }
}

TEST(ZipResultTest, CodeOneStandsForTheLastResult) {
    // The last result is shared beyond this test, so it is kept here and put back at the end.
    const uint32_t saved = zip_last_result.load();
    zip_last_result = 0x200;
    EXPECT_EQ(message_of(result::use_last_result), "Couldn't create/open file");
    // A second value shows that the last result is looked up on each call.
    zip_last_result = 0x40000;
    EXPECT_EQ(message_of(result::use_last_result), "Caller: there was a previous error");
    zip_last_result = saved;
}

TEST(ZipResultTest, WithoutABufferOnlyTheLengthComesBack) {
    // A null buffer is allowed: nothing is written, and the length, again without the terminator,
    // tells a caller how much room the text needs.
    EXPECT_EQ(format_zip_message(0x30000, nullptr), std::strlen("Caller: not enough space allocated for memory zipfile"));
}

} // namespace
} // namespace zel::zip
