// byte_streams.h: the byte sinks and sources of composite typed values, and their encodings.
//
// A composite value writes its blob field by field into an out_blob_stream and reads it back
// through an in_blob_ref_stream over the blob. All numbers are little-endian and fields follow
// each other without gaps: a narrow string is a 32-bit length and its characters, a sequence a
// 32-bit count and its elements, a record its fields in order. Reading checks every length
// against the source, so a broken blob fails instead of reading past its end.
//
//   zel::serialization::out_blob_stream out;
//   zel::serialization::Serialize(out, std::string("abc"));      // 03 00 00 00 'a' 'b' 'c'
//   std::vector<uint8_t> bytes = out.take();
//   zel::serialization::in_blob_ref_stream in(bytes);
//   std::string text;
//   zel::serialization::Deserialize(in, text);
#pragma once
#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace zel::serialization {

class out_stream_ifc {
public:
    virtual ~out_stream_ifc() = default;
    virtual void write(const void* bytes, int32_t length) = 0;
};

class out_blob_stream final : public out_stream_ifc {
public:
    void write(const void* bytes, int32_t length) override;
    // The bytes written so far, moved out.
    std::vector<uint8_t> take() noexcept { return std::move(bytes_); }

private:
    std::vector<uint8_t> bytes_;
};

class in_stream_ifc {
public:
    virtual ~in_stream_ifc() = default;
    // Copies the next `count` bytes; std::runtime_error "...get_impl: Missing data" when fewer
    // remain (nothing is copied then).
    virtual void read(void* destination, uint32_t count) = 0;
    virtual uint32_t remaining() const = 0;
    virtual uint32_t size() const = 0;
};

class in_blob_stream_base {
protected:
    explicit in_blob_stream_base(const std::vector<uint8_t>& bytes) noexcept : bytes_(bytes) {}

    void get_impl(void* destination, uint32_t count);
    uint32_t remaining_impl() const noexcept;
    uint32_t size_impl() const noexcept { return static_cast<uint32_t>(bytes_.size()); }

private:
    const std::vector<uint8_t>& bytes_;
    uint32_t position_ = 0;
};

// Reads a vector it does not own; the vector must outlive the stream.
class in_blob_ref_stream final : public in_blob_stream_base, public in_stream_ifc {
public:
    explicit in_blob_ref_stream(const std::vector<uint8_t>& bytes) noexcept : in_blob_stream_base(bytes) {}

    void read(void* destination, uint32_t count) override { get_impl(destination, count); }
    uint32_t remaining() const override { return remaining_impl(); }
    uint32_t size() const override { return size_impl(); }
};

// Fixed-size numbers: their in-memory bytes.
template <class T>
    requires std::is_arithmetic_v<T> || std::is_enum_v<T>
void Serialize(out_stream_ifc& out, const T& value) {
    out.write(&value, sizeof(T));
}

template <class T>
    requires std::is_arithmetic_v<T> || std::is_enum_v<T>
void Deserialize(in_stream_ifc& in, T& value) {
    in.read(&value, sizeof(T));
}

void Serialize(out_stream_ifc& out, const std::string& text);
// The length may not exceed the whole source: "zel::serialization::Deserialize: Invalid string
// size: <n>" (zel::exceptions::error).
void Deserialize(in_stream_ifc& in, std::string& text);

// The empty tuple is no bytes at all.
inline void Serialize(out_stream_ifc&, const std::tuple<>&) {}
inline void Deserialize(in_stream_ifc&, std::tuple<>&) {}

// The fewest bytes one item of T takes in its encoding. A sequence's count is checked against
// it before its elements are made, so that a forged count cannot make a small blob ask for
// gigabytes. A record type used as an element declares its own: the sum of its fields'.
template <class T>
struct smallest_encoding;

template <class T>
    requires std::is_arithmetic_v<T> || std::is_enum_v<T>
struct smallest_encoding<T> {
    static constexpr uint32_t bytes = sizeof(T);
};

template <>
struct smallest_encoding<std::string> {
    static constexpr uint32_t bytes = sizeof(uint32_t);
};

template <class T>
struct smallest_encoding<std::vector<T>> {
    static constexpr uint32_t bytes = sizeof(uint32_t);
};

template <class First, class Second>
struct smallest_encoding<std::pair<First, Second>> {
    static constexpr uint32_t bytes = smallest_encoding<First>::bytes + smallest_encoding<Second>::bytes;
};

template <>
struct smallest_encoding<std::tuple<>> {
    static constexpr uint32_t bytes = 0;
};

namespace detail {
// "zel::serialization::DeserializeSeqContainer: Invalid container size: <n>".
[[noreturn]] void throw_invalid_container_size(uint32_t count);
} // namespace detail

template <class T>
void Serialize(out_stream_ifc& out, const std::vector<T>& elements) {
    const uint32_t count = static_cast<uint32_t>(elements.size());
    out.write(&count, sizeof(count));
    for (const T& element : elements) {
        Serialize(out, element);
    }
}

// Reads a count and that many elements into a new container, which then replaces the target
// (untouched when a read fails). The count may exceed neither the whole source nor the number
// of elements the bytes left can hold.
template <class Container>
void DeserializeSeqContainer(in_stream_ifc& in, Container& target) {
    constexpr uint32_t element_bytes = smallest_encoding<typename Container::value_type>::bytes;
    uint32_t count = 0;
    in.read(&count, sizeof(count));
    if (count > in.size() || (element_bytes != 0 && count > in.remaining() / element_bytes)) {
        detail::throw_invalid_container_size(count);
    }
    Container elements(count);
    for (auto& element : elements) {
        Deserialize(in, element);
    }
    target = std::move(elements);
}

template <class T>
void Deserialize(in_stream_ifc& in, std::vector<T>& elements) {
    DeserializeSeqContainer(in, elements);
}

template <class First, class Second>
void Serialize(out_stream_ifc& out, const std::pair<First, Second>& pair) {
    Serialize(out, pair.first);
    Serialize(out, pair.second);
}

template <class First, class Second>
void Deserialize(in_stream_ifc& in, std::pair<First, Second>& pair) {
    Deserialize(in, pair.first);
    Deserialize(in, pair.second);
}

} // namespace zel::serialization
