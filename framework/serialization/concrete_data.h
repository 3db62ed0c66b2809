// concrete_data.h: the value classes behind the typed values of IData.
//
// ConcreteData<T> holds a native value of type T and its blob and converts between them
// lazily: a state word says which forms are valid (bit 0 the value, bit 1 the blob, 0 none),
// and each conversion runs once per state, under the object's lock, double-checked against the
// word. A producer writes the value (MutableValue) or the blob (SetSerializedData) before it
// shares the holder; readers may then read from any thread. The subclasses fix the byte form:
// PodData/IntegerData the bytes of a number (an 8-byte binary64 for "long double", whatever the
// native size), string_data_t the characters, wstring_data_t UTF-16 code units, blob_data_t
// the bytes, json_data_t compact JSON text and a line feed, SerializableData<T> T's own field
// encoding over the byte streams.
//
//   auto* text = dynamic_cast<zel::serialization::string_data_t*>(holder->Data());
//   if (text) use(text->Value());
#pragma once
#include "framework/core/lifetime/critical_section.h"
#include "framework/serialization/byte_streams.h"
#include "framework/serialization/data_interfaces.h"
#include "framework/serialization/type_text.h"

#include <json/value.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace zel::serialization {

namespace detail {

inline constexpr uint32_t value_valid = 1;
inline constexpr uint32_t blob_valid = 2;

// zel::exceptions::error (-1) "<class>::<operation>: <problem>".
[[noreturn]] void throw_data_error(const std::string& class_name, const char* operation, const char* problem);

// The address handed out for an empty blob.
const uint8_t* empty_blob() noexcept;

// A composite's own encoding, found by argument-dependent lookup where the composite's type
// is declared.
template <class T>
void write_fields(out_stream_ifc& out, const T& value) {
    Serialize(out, value);
}

template <class T>
void read_fields(in_stream_ifc& in, T& value) {
    Deserialize(in, value);
}

} // namespace detail

template <class T>
class ConcreteData : public IData {
public:
    std::string TypeName() const override { return data_type_text<T>::type_name; }
    bool IsSerializable() const override { return true; }

    uint32_t GetSerializedData(const uint8_t*& data) const override {
        const uint32_t state = state_.load();
        if (state == 0) {
            detail::throw_data_error(name(), "GetSerializedData", "Invalid data.");
        }
        if ((state & detail::blob_valid) == 0) {
            if (!IsSerializable()) {
                detail::throw_data_error(name(), "GetSerializedData", "Not a serializeable data.");
            }
            const sync::critical_section_lock guard(lock_);
            if ((state_.load() & detail::blob_valid) == 0) {
                blob_.clear();
                Serialize(value_, blob_);
                state_.fetch_or(detail::blob_valid);
            }
        }
        data = blob_.empty() ? detail::empty_blob() : blob_.data();
        return static_cast<uint32_t>(blob_.size());
    }

    void SetSerializedData(const uint8_t* data, uint32_t size) override {
        blob_.assign(data, data + size);
        state_.store(detail::blob_valid);
    }

    // The native value, made from the blob first when needed.
    const T& Value() const {
        const uint32_t state = state_.load();
        if (state == 0) {
            detail::throw_data_error(name(), "Value", "Invalid data.");
        }
        if ((state & detail::value_valid) == 0) {
            const sync::critical_section_lock guard(lock_);
            if ((state_.load() & detail::value_valid) == 0) {
                Deserialize(value_, blob_);
                state_.fetch_or(detail::value_valid);
            }
        }
        return value_;
    }

    // Write access for the producer: from now on the value alone is valid.
    T& MutableValue() {
        if (state_.load() == detail::blob_valid) {
            Value();
        }
        state_.store(detail::value_valid);
        return value_;
    }

    uint32_t state() const noexcept { return state_.load(); }

protected:
    ConcreteData() = default;

    // Appends the byte form of the value to an empty blob.
    virtual void Serialize(const T& value, std::vector<uint8_t>& blob) const = 0;
    // Rebuilds the value from the blob.
    virtual void Deserialize(T& value, const std::vector<uint8_t>& blob) const = 0;

    static std::string name() { return class_text("ConcreteData", data_type_text<T>::native_name); }

private:
    mutable threading::critical_section lock_;
    mutable std::atomic<uint32_t> state_{0};
    mutable T value_{};
    mutable std::vector<uint8_t> blob_;
};

// The blob of a number: its little-endian bytes; "long double" travels as binary64. A "bool"
// travels as one byte read through an integer, so that any byte but 0 reads as true: copied
// into a bool as it is, a byte like 2 would make a value that is neither true nor false.
template <class T>
class PodData : public ConcreteData<T> {
protected:
    using stored = std::conditional_t<std::is_same_v<T, long double>, double,
                                      std::conditional_t<std::is_same_v<T, bool>, uint8_t, T>>;

    void Serialize(const T& value, std::vector<uint8_t>& blob) const override {
        const stored bytes = static_cast<stored>(value);
        blob.resize(sizeof(stored));
        std::memcpy(blob.data(), &bytes, sizeof(stored));
    }

    void Deserialize(T& value, const std::vector<uint8_t>& blob) const override {
        if (blob.size() != sizeof(stored)) {
            detail::throw_data_error(class_text("PodData", data_type_text<T>::native_name), "Deserialize",
                                     "Invalid blob size.");
        }
        stored bytes{};
        std::memcpy(&bytes, blob.data(), sizeof(stored));
        value = static_cast<T>(bytes);
    }
};

template <class T>
class IntegerData : public PodData<T> {};

class string_data_t : public ConcreteData<std::string> {
protected:
    void Serialize(const std::string& value, std::vector<uint8_t>& blob) const override;
    void Deserialize(std::string& value, const std::vector<uint8_t>& blob) const override;
};

class wstring_data_t : public ConcreteData<std::wstring> {
protected:
    void Serialize(const std::wstring& value, std::vector<uint8_t>& blob) const override;
    // An odd last byte is ignored.
    void Deserialize(std::wstring& value, const std::vector<uint8_t>& blob) const override;
};

class blob_data_t : public ConcreteData<std::vector<uint8_t>> {
protected:
    void Serialize(const std::vector<uint8_t>& value, std::vector<uint8_t>& blob) const override;
    void Deserialize(std::vector<uint8_t>& value, const std::vector<uint8_t>& blob) const override;
};

class json_data_t : public ConcreteData<Json::Value> {
protected:
    void Serialize(const Json::Value& value, std::vector<uint8_t>& blob) const override;
    // "Invalid JSON data: <the reader's messages>" when the blob is not JSON.
    void Deserialize(Json::Value& value, const std::vector<uint8_t>& blob) const override;
};

// A composite T written and read by its own Serialize and Deserialize over the byte streams;
// bytes left over after the last field are ignored.
template <class T>
class SerializableData : public ConcreteData<T> {
protected:
    void Serialize(const T& value, std::vector<uint8_t>& blob) const override {
        out_blob_stream out;
        detail::write_fields(out, value);
        blob = out.take();
    }

    void Deserialize(T& value, const std::vector<uint8_t>& blob) const override {
        in_blob_ref_stream in(blob);
        detail::read_fields(in, value);
    }
};

// A value of a type this process does not know: its name and its bytes.
struct unknown_data {
    std::string type_name;
    std::vector<uint8_t> bytes;
};

void Serialize(out_stream_ifc& out, const unknown_data& value);
void Deserialize(in_stream_ifc& in, unknown_data& value);

template <>
struct data_type_text<unknown_data> {
    static constexpr const char* type_name = "struct zel::serialization::unknown_data";
    static constexpr const char* native_name = "struct zel::serialization::unknown_data";
};

} // namespace zel::serialization
