// streams.cpp: the in-memory body streams (see streams.h).
#include "framework/net/model/streams.h"

#include "framework/core/exceptions/exceptions.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace zel::net {

namespace {

// The type name in the seek errors is the one the messages have always carried.
constexpr const char* string_ref_stream_name =
    "zel::net::ContainerRefInputStream<class std::basic_string<char,struct std::char_traits<char>,"
    "class std::allocator<char> > >";

// Runs before a 64-bit size is cast to size_t: the limit fits even a 32-bit size_t, so the casts
// after it lose nothing. A size of 0x40000000 passes and 0x40000001 throws.
void check_in_memory_size(uint64_t size) {
    if (!fits_in_memory(size)) {
        throw std::bad_alloc();
    }
}

} // namespace

// The vector is allocated here and not by a constructor, so a stream made in another way has a
// null buffer, which reserve, write and size would dereference.
std::shared_ptr<SimpleBufOutputStream> SimpleBufOutputStream::create() {
    auto stream = std::make_shared<SimpleBufOutputStream>();
    stream->buffer = std::make_shared<std::vector<uint8_t>>();
    return stream;
}

void SimpleBufOutputStream::reserve(uint64_t size) {
    check_in_memory_size(size);
    buffer->reserve(static_cast<size_t>(size));
}

void SimpleBufOutputStream::write(const void* data, uint64_t length) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    buffer->insert(buffer->end(), bytes, bytes + length);
}

void ContainerOutputStream<std::string>::reserve(uint64_t size) {
    check_in_memory_size(size);
    container.reserve(static_cast<size_t>(size));
}

void ContainerOutputStream<std::string>::write(const void* data, uint64_t length) {
    check_in_memory_size(length);
    container.append(static_cast<const char*>(data), static_cast<size_t>(length));
}

uint64_t ContainerRefInputStream<std::string>::read(void* buffer, uint64_t length) {
    // The subtraction cannot wrap while position_ stays within the string, which read and Seek
    // both ensure unless the string is shortened meanwhile. With 10 characters and position 8, a
    // request for 5 copies 2.
    const uint64_t count = std::min<uint64_t>(length, container_.size() - position_);
    if (count != 0) {
        std::memcpy(buffer, container_.data() + position_, static_cast<size_t>(count));
        position_ += count;
    }
    return count;
}

int64_t ContainerRefInputStream<std::string>::Seek(int64_t offset, int origin) {
    int64_t base = 0;
    switch (origin) {
    case 0:
        base = 0;
        break;
    case 1:
        base = static_cast<int64_t>(position_);
        break;
    case 2:
        base = static_cast<int64_t>(container_.size());
        break;
    default:
        throw exceptions::error(std::string(string_ref_stream_name) + "::Seek: Unknown seek method value");
    }
    int64_t position = 0;
    // The overflow test comes first because position means nothing if the sum did not fit. For 10
    // characters, origin 2 with offset -3 gives 7, while offset 1 gives 11 and throws before
    // position_ is touched.
    if (__builtin_add_overflow(base, offset, &position) || position < 0 || position > static_cast<int64_t>(container_.size())) {
        throw exceptions::error(std::string(string_ref_stream_name) + "::Seek: Invalid seek");
    }
    position_ = static_cast<uint64_t>(position);
    return position;
}

} // namespace zel::net
