// lzma_packer.cpp: LZMA-alone streams through liblzma's raw LZMA1 coder. The header is ours:
// liblzma's own alone encoder always writes an unknown size and an end mark, which is not the
// form this program stores.
#include "app/packer/lzma_packer.h"

#include "app/packer/lzma_alone_header.h"
#include "app/packer/packer_files.h"
#include "framework/core/exceptions/exceptions.h"
#include "framework/core/files/file_mapping.h"

#include <algorithm>
#include <new>

#include <lzma.h>

namespace zel::packers {

namespace {

// One MiB. encode reads input files and collects its output in pieces of this size, and decode
// uses it as the upper limit for its output buffer. The value has to fit a DWORD, because refill
// passes it to ReadFile.
constexpr size_t chunk_size = 1u << 20;

// The error numbers of the LZMA SDK, which callers and logs know.
int32_t sdk_code(lzma_ret result) noexcept {
    // Several liblzma results share one number, so callers cannot tell a memory limit from a
    // failed allocation: both arrive as 2.
    switch (result) {
    case LZMA_DATA_ERROR:
        return 1;
    case LZMA_MEM_ERROR:
    case LZMA_MEMLIMIT_ERROR:
        return 2;
    case LZMA_FORMAT_ERROR:
    case LZMA_OPTIONS_ERROR:
        return 4;
    case LZMA_PROG_ERROR:
        return 5;
    case LZMA_BUF_ERROR:
        return 6;
    // Every result not listed lands here, LZMA_OK included. decode can pass LZMA_OK when a call
    // reports success but makes no progress.
    default:
        return 11;
    }
}

// These two have no lzma_ret behind them: encode raises them itself when reading the input or
// writing the coded output fails. decode reports a failed write with the Windows error instead.
constexpr int32_t sdk_read_error = 8;
constexpr int32_t sdk_write_error = 9;

// Where decoded or encoded bytes go: a vector, a file, or both.
class packer_sink {
public:
    // Both targets are borrowed and must outlive the sink. A missing file has to be
    // INVALID_HANDLE_VALUE, not null, because write tests for that value alone; encode and decode
    // run their handles through file_or_none first.
    packer_sink(std::vector<uint8_t>* vector, HANDLE file) : vector_(vector), file_(file) {}

    bool write(const uint8_t* bytes, size_t count) {
        // A coder call may consume input and produce nothing, which counts as a successful write.
        if (count == 0) {
            return true;
        }
        if (vector_ != nullptr) {
            vector_->insert(vector_->end(), bytes, bytes + count);
        }
        // With no file the vector alone is enough. When write_all fails it leaves the last error
        // set, so a caller that wants it must read it before making other Windows calls.
        return file_ == INVALID_HANDLE_VALUE || detail::write_all(file_, bytes, count);
    }

private:
    std::vector<uint8_t>* vector_;
    HANDLE file_;
};

// Folds null into INVALID_HANDLE_VALUE, so the code after it needs one comparison to see whether a
// file was given.
HANDLE file_or_none(HANDLE file) noexcept {
    return detail::is_valid_handle(file) ? file : INVALID_HANDLE_VALUE;
}

[[noreturn]] void throw_invalid_argument() {
    throw exceptions::error(ERROR_INVALID_PARAMETER);
}

struct filter_options_deleter {
    // lzma_properties_decode is called without an allocator, so liblzma takes the options from
    // malloc and free is the matching release.
    void operator()(void* options) const noexcept { free(options); }
};

// Reads the input to encode: the caller's buffer or the whole input file.
class encoder_input {
public:
    encoder_input(const void* buffer, size_t size, HANDLE file)
        : buffer_(static_cast<const uint8_t*>(buffer)), size_(size), file_(file) {
        // Only file input needs a buffer of its own; a caller's buffer is handed to liblzma in
        // place, without a copy, and must stay valid until encode returns.
        if (buffer_ == nullptr) {
            chunk_.resize(chunk_size);
        }
    }

    // encode needs the size before it reads any input, because the header goes out first. For a
    // file this is the whole file's size, whatever the handle's current position.
    uint64_t total_size() const {
        if (buffer_ != nullptr) {
            return size_;
        }
        LARGE_INTEGER size{};
        if (!GetFileSizeEx(file_, &size)) {
            throw exceptions::error(static_cast<int32_t>(GetLastError()),
                                    "Unable to retrieve the size of the input file!");
        }
        return static_cast<uint64_t>(size.QuadPart);
    }

    // Points the stream at the next input; false at the end of the input.
    bool refill(lzma_stream& stream) {
        if (buffer_ != nullptr) {
            // The caller's buffer goes out in one piece. given_ makes the second call report the
            // end instead of feeding the same bytes again.
            if (given_) {
                return false;
            }
            given_ = true;
            stream.next_in = buffer_;
            stream.avail_in = size_;
            // An empty buffer is at its end on the first call already.
            return size_ != 0;
        }
        DWORD read = 0;
        if (!ReadFile(file_, chunk_.data(), static_cast<DWORD>(chunk_.size()), &read, nullptr)) {
            throw exceptions::error(sdk_read_error, "Unable to compress LZMA stream!");
        }
        // Each read overwrites chunk_, so refill may be called only once the stream has used up
        // the previous bytes; encode checks avail_in for this.
        stream.next_in = chunk_.data();
        stream.avail_in = read;
        // A read that succeeds with zero bytes is how ReadFile signals the end of a file.
        return read != 0;
    }

private:
    const uint8_t* buffer_;
    size_t size_;
    HANDLE file_;
    bool given_ = false;
    std::vector<uint8_t> chunk_;
};

} // namespace

// The coder states live as long as the packer, and each call initialises one of them again, which
// lets liblzma reuse its memory. Calls on one packer that use the same stream must therefore not
// overlap. Defining the type here keeps lzma.h out of the class's header.
struct lzma_packer::streams {
    lzma_stream decoder = LZMA_STREAM_INIT;
    lzma_stream encoder = LZMA_STREAM_INIT;

    ~streams() {
        // lzma_end accepts a stream that was only set to LZMA_STREAM_INIT, so a packer that never
        // coded anything needs no special case.
        lzma_end(&decoder);
        lzma_end(&encoder);
    }
};

lzma_packer::lzma_packer() : streams_(std::make_unique<streams>()) {}

// Defined here because unique_ptr needs the complete streams type to delete it.
lzma_packer::~lzma_packer() = default;

void lzma_packer::decompress_file(const std::wstring& input, const std::wstring& output) {
    // The source is opened before the output is created, so a missing source leaves the output
    // path untouched. The source handle does not share writing, so naming the same path twice
    // fails when the output is created instead of emptying the source.
    const win::unique_handle source = detail::open_packer_input(input);
    detail::with_new_output(output, [&](HANDLE file) { decompress_handle(source.get(), file); });
}

void lzma_packer::decompress_handle(HANDLE input, HANDLE output) {
    if (!detail::is_valid_handle(input) || !detail::is_valid_handle(output)) {
        throw_invalid_argument();
    }
    // decode takes one contiguous buffer, so the whole file is mapped. The mapping has to stay
    // open until decode returns, since the decoder reads straight from it.
    files::file_mapping mapping;
    mapping.open_handle(input, true);
    if (!mapping.view().mapped()) {
        throw exceptions::error("Unable to retrieve size of unmapped view!");
    }
    decode(mapping.view().base(), mapping.view().size(), nullptr, output);
}

void lzma_packer::decompress_to_file(const void* buffer, size_t size, const std::wstring& output) {
    // The buffer is checked only inside decode, when the output already exists; with_new_output
    // removes the file again if that check throws.
    detail::with_new_output(output, [&](HANDLE file) { decompress_to_handle(buffer, size, file); });
}

void lzma_packer::decompress_to_handle(const void* buffer, size_t size, HANDLE output) {
    if (!detail::is_valid_handle(output)) {
        throw_invalid_argument();
    }
    decode(buffer, size, nullptr, output);
}

std::vector<uint8_t> lzma_packer::decompress_to_vector(const void* buffer, size_t size) {
    std::vector<uint8_t> result;
    decode(buffer, size, &result, INVALID_HANDLE_VALUE);
    return result;
}

void lzma_packer::unsupported() {
    throw exceptions::error(ERROR_CALL_NOT_IMPLEMENTED);
}

void lzma_packer::compress_file(const std::wstring& input, const std::wstring& output) {
    const win::unique_handle source = detail::open_packer_input(input);
    detail::with_new_output(output, [&](HANDLE file) { compress_handle(source.get(), file); });
}

void lzma_packer::compress_handle(HANDLE input, HANDLE output) {
    if (!detail::is_valid_handle(input) || !detail::is_valid_handle(output)) {
        throw_invalid_argument();
    }
    // A null buffer makes encoder_input read from the handle.
    encode(nullptr, 0, input, nullptr, output);
}

void lzma_packer::compress_to_file(const void* buffer, size_t size, const std::wstring& output) {
    detail::with_new_output(output, [&](HANDLE file) { compress_to_handle(buffer, size, file); });
}

void lzma_packer::compress_to_handle(const void* buffer, size_t size, HANDLE output) {
    if (buffer == nullptr || !detail::is_valid_handle(output)) {
        throw_invalid_argument();
    }
    encode(buffer, size, INVALID_HANDLE_VALUE, nullptr, output);
}

// A null buffer is refused even with size 0, while a real address with size 0 is valid and gives a
// stream that holds no data.
std::vector<uint8_t> lzma_packer::compress_to_vector(const void* buffer, size_t size) {
    if (buffer == nullptr) {
        throw_invalid_argument();
    }
    std::vector<uint8_t> result;
    encode(buffer, size, INVALID_HANDLE_VALUE, &result, INVALID_HANDLE_VALUE);
    return result;
}

void lzma_packer::decode(const void* buffer, size_t size, std::vector<uint8_t>* vector, HANDLE file) {
    file = file_or_none(file);
    // At least one destination is required. This runs before the header is read, so a null buffer
    // gives code 87 and not the header's 13.
    if (buffer == nullptr || (vector == nullptr && file == INVALID_HANDLE_VALUE)) {
        throw_invalid_argument();
    }
    const lzma_alone_header header = read_lzma_alone_header(buffer, size);

    // The extended LZMA1 filter takes the uncompressed size and the end mark rule from its
    // options, which a raw stream has no other way to carry. The second entry ends the list.
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_ret result = lzma_properties_decode(&filters[0], nullptr, header.properties.data(), header.properties.size());
    if (result != LZMA_OK) {
        throw exceptions::error(sdk_code(result), "Unable to allocate LZMA context!");
    }
    // Taken over only after success, when options points to allocated memory, and held to the end
    // of the function because dict_size is still read below.
    const std::unique_ptr<void, filter_options_deleter> options_owner(filters[0].options);
    auto& options = *static_cast<lzma_options_lzma*>(filters[0].options);
    // A known size may still be followed by an end mark; an unknown one always is.
    options.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
    // An unknown size is passed on unchanged: lzma_unknown_size and liblzma's own value for it are
    // both UINT64_MAX.
    lzma_set_ext_size(options, header.uncompressed_size);
    lzma_stream& stream = streams_->decoder;
    result = lzma_raw_decoder(&stream, filters);
    if (result != LZMA_OK) {
        throw exceptions::error(sdk_code(result), "Unable to allocate LZMA context!");
    }

    // Checked after the decoder is set up, so bad properties are still reported for an empty
    // stream, but no body is needed: 13 bytes are enough.
    if (header.size_known() && header.uncompressed_size == 0) {
        return;
    }
    try {
        if (vector != nullptr && header.size_known()) {
            // A header claiming 0x7FFFFFF0 bytes reserves 64 MiB; beyond that the vector grows
            // only as bytes are really decoded.
            vector->reserve(static_cast<size_t>(std::min(header.uncompressed_size, reservation_cap)));
        }
        // A 64 KiB dictionary gives a 64 KiB buffer, an 8 MiB one the full 1 MiB chunk.
        std::vector<uint8_t> chunk(std::min<size_t>(options.dict_size, chunk_size));
        packer_sink sink(vector, file);
        stream.next_in = static_cast<const uint8_t*>(buffer) + lzma_alone_header_size;
        // Cannot wrap around, since read_lzma_alone_header has thrown for fewer than 13 bytes.
        stream.avail_in = size - lzma_alone_header_size;
        uint64_t decoded = 0;
        for (;;) {
            size_t limit = chunk.size();
            if (header.size_known()) {
                // Never negative, because limit keeps each round within what is missing. For
                // 2,600,000 bytes with full 1 MiB chunks the limits are 1,048,576, 1,048,576 and
                // 502,848; then missing is 0 and decoding stops without looking for an end mark.
                const uint64_t missing = header.uncompressed_size - decoded;
                if (missing == 0) {
                    return;
                }
                limit = static_cast<size_t>(std::min<uint64_t>(limit, missing));
            }
            const size_t input_before = stream.avail_in;
            stream.next_out = chunk.data();
            stream.avail_out = limit;
            result = lzma_code(&stream, LZMA_RUN);
            const size_t produced = limit - stream.avail_out;
            // Written before the result is examined, so bytes decoded ahead of an error still
            // reach the destination.
            if (!sink.write(chunk.data(), produced)) {
                throw exceptions::error(static_cast<int32_t>(GetLastError()),
                                        "Unable to write uncompressed data to the disk!");
            }
            decoded += produced;
            if (result == LZMA_STREAM_END) {
                return;
            }
            // LZMA_BUF_ERROR is let through because the progress check below can tell a cut stream
            // from other causes.
            if (result != LZMA_OK && result != LZMA_BUF_ERROR) {
                throw exceptions::error(sdk_code(result), "Unable to decompress LZMA stream!");
            }
            // Neither input nor output moved, so another round would change nothing. With the
            // input used up, the stream was cut or its header claims too much, and that is
            // reported as 1, the code for bad data.
            if (produced == 0 && stream.avail_in == input_before) {
                if (stream.avail_in == 0) {
                    throw exceptions::error(1, "The LZMA stream has ended prematurely!");
                }
                throw exceptions::error(sdk_code(result), "Unable to decompress LZMA stream!");
            }
        }
    } catch (const std::bad_alloc&) {
        // Covers the reservation, the chunk and the vector's growth in the sink.
        throw exceptions::error(ERROR_NOT_ENOUGH_MEMORY, "Unable to decompress LZMA stream!");
    }
}

void lzma_packer::encode(const void* buffer, size_t size, HANDLE input_file, std::vector<uint8_t>* vector,
                         HANDLE file) {
    input_file = file_or_none(input_file);
    file = file_or_none(file);
    if ((buffer == nullptr && input_file == INVALID_HANDLE_VALUE) ||
        (vector == nullptr && file == INVALID_HANDLE_VALUE)) {
        throw_invalid_argument();
    }
    encoder_input input(buffer, size, input_file);

    lzma_options_lzma options{};
    lzma_lzma_preset(&options, level);
    // Must follow the preset, which sets a dictionary size of its own.
    options.dict_size = dictionary_size;
    options.ext_flags = 0;  // no end mark: the header's size ends the stream
    const uint64_t total = input.total_size();
    lzma_set_ext_size(options, total);
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};

    lzma_stream& stream = streams_->encoder;
    lzma_ret result = lzma_raw_encoder(&stream, filters);
    if (result != LZMA_OK) {
        throw exceptions::error(sdk_code(result), result == LZMA_MEM_ERROR
                                                      ? "Unable to create the LZMA encoder!"
                                                      : "Unable to store LZMA props into the encoder!");
    }
    lzma_alone_header header;
    header.uncompressed_size = total;
    // Takes the five bytes from the same options the encoder was given, so a decoder sees the
    // dictionary size really used.
    result = lzma_properties_encode(&filters[0], header.properties.data());
    if (result != LZMA_OK) {
        throw exceptions::error(sdk_code(result), "Unable to write LZMA properties!");
    }
    packer_sink sink(vector, file);
    const auto header_bytes = write_lzma_alone_header(header);
    // The header goes out before any coded byte. A failure here carries the Windows error, a later
    // one sdk_write_error.
    if (!sink.write(header_bytes.data(), header_bytes.size())) {
        throw exceptions::error(static_cast<int32_t>(GetLastError()), "Unable to write to the output file!");
    }

    std::vector<uint8_t> chunk(chunk_size);
    // Empty input finishes from the first call on.
    bool finishing = !input.refill(stream);
    for (;;) {
        stream.next_out = chunk.data();
        stream.avail_out = chunk.size();
        // Once LZMA_FINISH has been passed, liblzma expects it on each further call until
        // LZMA_STREAM_END; finishing is never set back to false.
        result = lzma_code(&stream, finishing ? LZMA_FINISH : LZMA_RUN);
        if (!sink.write(chunk.data(), chunk.size() - stream.avail_out)) {
            throw exceptions::error(sdk_write_error, "Unable to compress LZMA stream!");
        }
        if (result == LZMA_STREAM_END) {
            return;
        }
        if (result != LZMA_OK) {
            throw exceptions::error(sdk_code(result), "Unable to compress LZMA stream!");
        }
        // Waits until the current input is used up, because refill reuses the same memory.
        if (!finishing && stream.avail_in == 0) {
            finishing = !input.refill(stream);
        }
    }
}

} // namespace zel::packers
