/*
 * Turns a result code into its English text and holds the process-wide last result. A lookup goes
 * through a constant table, and the text found is copied into the caller's buffer, cut if need be.
 * The last result is atomic, so threads may store and load it without a lock, but they share the
 * one value.
 */
#include "app/zip/zip_result.h"

#include <cstring>

namespace zel::zip {

std::atomic<uint32_t> zip_last_result{result::success};

namespace {

struct message {
    uint32_t code;
    const char* text;
};

// The texts (and their spelling) are what logs and support staff have always seen.
constexpr message messages[] = {
    {result::success, "Success"},
    {result::duplicate_handle_failed, "Culdn't duplicate handle"},
    {result::cannot_open, "Couldn't create/open file"},
    {result::no_memory, "Failed to allocate memory"},
    {result::write_failed, "Error writing to file"},
    {result::not_found, "File not found in the zipfile"},
    {result::more_data, "Still more data to unzip"},
    {result::corrupt, "Zipfile is corrupt or not a zipfile"},
    {result::read_failed, "Error reading file"},
    {result::bad_arguments, "Caller: faulty arguments"},
    {result::not_a_memory_zip, "Caller: can only get memory of a memory zipfile"},
    {result::memory_too_small, "Caller: not enough space allocated for memory zipfile"},
    {result::previous_error, "Caller: there was a previous error"},
    {result::already_ended, "Caller: additions to the zip have already been ended"},
    {result::size_mismatch, "Zip-bug: the anticipated size turned out wrong"},
    {result::partly_unzipped, "Caller: the file had already been partially unzipped"},
    {result::mixed_use, "Caller: mixing creation and opening of zip"},
    {result::cancelled, "Caller: the addition was cancelled"},
    {result::not_initialised, "Zip-bug: internal initialisation not completed"},
    {result::cannot_seek, "Zip-bug: trying to seek the unseekable"},
    {result::changed_mind, "Zip-bug: tried to change mind, but not allowed"},
    {result::flate_failed, "Zip-bug: an internal error during flation"},
};

// Matches whole codes only: 0x201 is not taken for 0x200 but gets the fallback text, so the result
// is never null.
const char* text_of(uint32_t code) {
    for (const message& m : messages) {
        if (m.code == code) {
            return m.text;
        }
    }
    return "unknown zip result code";
}

} // namespace

uint32_t format_zip_message(uint32_t code, char* buffer) {
    // The last result is loaded once, so text and length belong to the same code even if another
    // thread stores a new one meanwhile.
    const char* text = text_of(code == result::use_last_result ? zip_last_result.load() : code);
    const size_t length = std::strlen(text);
    if (buffer != nullptr) {
        // At most 127 characters are copied, which leaves the last of the 128 bytes for the
        // terminator.
        const size_t copied = length < zip_message_buffer_size - 1 ? length : zip_message_buffer_size - 1;
        std::memcpy(buffer, text, copied);
        buffer[copied] = '\0';
    }
    // The length before any cut, also given for a null buffer: a value above 127 means that the
    // buffer holds a shortened text.
    return static_cast<uint32_t>(length);
}

} // namespace zel::zip
