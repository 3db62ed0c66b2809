// builtin_json_converters.cpp: JSON forms of the built-in values (see builtin_json_converters.h).
#include "framework/serialization/builtin_json_converters.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/text/string_conversion.h"
#include "framework/serialization/bin_serialization_module.h"
#include "framework/serialization/concrete_data.h"

#include <limits>
#include <type_traits>

namespace zel::serialization::impl {

namespace {

// Builds a pair of functions per built-in type name, one turning a held value into JSON and one
// making a held value from JSON. To JSON, read_value casts the held data to the class expected for
// T and value_to_json picks the JSON form. From JSON, make_value has the binary serialization
// module create an empty value by name, which value_from_json then fills. An absent or mismatched
// value becomes JSON null or an empty holder, whereas JSON of the wrong kind or out of range
// throws.
[[noreturn]] void fail(const char* text) {
    throw exceptions::error(text);
}

// The value class a type name's creator is expected to make.
template <class T>
using value_class = std::conditional_t<
    std::is_same_v<T, std::string>, string_data_t,
    std::conditional_t<std::is_same_v<T, std::wstring>, wstring_data_t,
                       std::conditional_t<std::is_same_v<T, std::vector<uint8_t>>, blob_data_t,
                                          std::conditional_t<std::is_same_v<T, Json::Value>, json_data_t, PodData<T>>>>>;

// The reading accessor: the held value, or null when there is no holder or the class differs.
template <class T>
const T* read_value(const std::shared_ptr<const IDataHolder>& holder) {
    if (!holder) {
        return nullptr;
    }
    // The cast checks the real class. For int32 it asks for PodData<int> although the creator
    // makes IntegerData<int>, so it relies on the second deriving from the first.
    const auto* data = dynamic_cast<const value_class<T>*>(holder->Data());
    return data == nullptr ? nullptr : &data->Value();
}

// The making accessor: a new value of the type name, with its holder; null when none.
template <class T>
T* make_value(const char* type_name, std::shared_ptr<IDataHolder>& holder) {
    // The holder is handed back through the parameter because the returned pointer refers to data
    // inside it and is valid only while the holder lives.
    holder = get_bin_serialization_module()->CreateData(type_name);
    if (!holder) {
        return nullptr;
    }
    auto* data = dynamic_cast<value_class<T>*>(holder->Data());
    // On a class mismatch the result is null although the holder is set, so callers test the
    // pointer and not the holder.
    return data == nullptr ? nullptr : &data->MutableValue();
}

template <class T>
T number_from_json(const Json::Value& json) {
    if (!json.isNumeric()) {
        fail("zel::serialization::FromJson: Numeric value expected.");
    }
    if constexpr (std::is_floating_point_v<T>) {
        if constexpr (std::is_same_v<T, float>) {
            return json.asFloat();
        } else {
            // jsoncpp stores reals as double, so a long double gets no more than double precision
            // in either direction.
            return static_cast<T>(json.asDouble());
        }
    } else if constexpr (std::is_signed_v<T>) {
        // Reads at full width first so that the range check sees the real number: 200 for a signed
        // char is caught here instead of wrapping to -56. A fraction is cut off, so 2.7 gives 2,
        // and a number beyond 64 bits makes jsoncpp itself throw.
        const Json::Int64 wide = json.asInt64();
        if (wide < std::numeric_limits<T>::min() || wide > std::numeric_limits<T>::max()) {
            fail("zel::serialization::FromJson: Numeric value overflow.");
        }
        return static_cast<T>(wide);
    } else {
        // A negative number does not reach the check below: asUInt64 throws jsoncpp's own error
        // for -1.
        const Json::UInt64 wide = json.asUInt64();
        if (wide > std::numeric_limits<T>::max()) {
            fail("zel::serialization::FromJson: Numeric value overflow.");
        }
        return static_cast<T>(wide);
    }
}

template <class T>
Json::Value number_to_json(T value) {
    if constexpr (std::is_floating_point_v<T>) {
        // A float widened to double shows its exact value: 0.1f comes out as about 0.10000000149.
        return Json::Value(static_cast<double>(value));
    } else if constexpr (std::is_signed_v<T>) {
        return Json::Value(static_cast<Json::Int64>(value));
    } else {
        return Json::Value(static_cast<Json::UInt64>(value));
    }
}

template <class T>
T value_from_json(const Json::Value& json) {
    if constexpr (std::is_same_v<T, bool>) {
        if (!json.isBool()) {
            fail("zel::serialization::FromJson: Boolean value expected.");
        }
        return json.asBool();
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (!json.isString()) {
            fail("zel::serialization::FromJson: String value expected.");
        }
        return json.asString();
    } else if constexpr (std::is_same_v<T, std::wstring>) {
        if (!json.isString()) {
            fail("zel::serialization::FromJson: String value expected.");
        }
        return to_wide(json.asString());
    } else if constexpr (std::is_same_v<T, std::vector<uint8_t>>) {
        if (!json.isArray()) {
            fail("zel::serialization::SeqContainerFromJson: Array value expected.");
        }
        // Collects into a local vector, so a bad element, such as 256 or a string, throws before
        // the target value is touched.
        std::vector<uint8_t> bytes(json.size());
        for (Json::ArrayIndex i = 0; i < json.size(); ++i) {
            bytes[i] = number_from_json<uint8_t>(json[i]);
        }
        return bytes;
    } else {
        // What is left are the number types and char, which is treated as a number: 'A' is 65 in
        // JSON, not a one-character string.
        return number_from_json<T>(json);
    }
}

template <class T>
Json::Value value_to_json(const T& value) {
    if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::string>) {
        return Json::Value(value);
    } else if constexpr (std::is_same_v<T, std::wstring>) {
        return Json::Value(to_narrow(value, CP_UTF8));
    } else if constexpr (std::is_same_v<T, std::vector<uint8_t>>) {
        Json::Value array(Json::arrayValue);
        for (const uint8_t byte : value) {
            array.append(Json::Value(static_cast<Json::UInt>(byte)));
        }
        return array;
    } else {
        return number_to_json(value);
    }
}

// Both functions are bound to T at compile time, while the name is looked up at run time. The two
// must agree: converter<int> under "int64" would fail the casts and give null both ways.
template <class T>
builtin_converter converter(const char* type_name) {
    to_json_function to_json = [](const std::shared_ptr<const IDataHolder>& holder) {
        const T* value = read_value<T>(holder);
        return value == nullptr ? Json::Value() : value_to_json(*value);
    };
    // Captures the pointer and not a copy of the text, so the name must outlive the function; the
    // callers below pass string literals.
    from_json_function from_json = [type_name](const Json::Value& json) -> std::shared_ptr<IDataHolder> {
        if (json.isNull()) {
            return nullptr;
        }
        // The value is made before the JSON is checked. When the conversion throws, this local
        // holder releases the half-made value and the caller gets nothing.
        std::shared_ptr<IDataHolder> holder;
        T* value = make_value<T>(type_name, holder);
        if (value == nullptr) {
            return nullptr;
        }
        *value = value_from_json<T>(json);
        return holder;
    };
    return {type_name, std::move(to_json), std::move(from_json)};
}

// Separate from the template because null is a real value here: there is no early return for it,
// and the JSON is copied without conversion.
builtin_converter json_converter() {
    to_json_function to_json = [](const std::shared_ptr<const IDataHolder>& holder) {
        const Json::Value* value = read_value<Json::Value>(holder);
        // A null result is ambiguous for this type: either nothing was held or the held JSON is
        // itself null.
        return value == nullptr ? Json::Value() : *value;
    };
    from_json_function from_json = [](const Json::Value& json) -> std::shared_ptr<IDataHolder> {
        std::shared_ptr<IDataHolder> holder;
        Json::Value* value = make_value<Json::Value>("json", holder);
        if (value == nullptr) {
            return nullptr;
        }
        *value = json;
        return holder;
    };
    return {"json", std::move(to_json), std::move(from_json)};
}

} // namespace

// Each name must match a creator registered by the binary serialization module, since make_value
// finds it by that text.
std::vector<builtin_converter> builtin_json_converters() {
    return {
        converter<std::vector<uint8_t>>("binary"),
        json_converter(),
        converter<std::string>("string"),
        converter<std::wstring>("wstring"),
        converter<bool>("bool"),
        converter<char>("char"),
        converter<short>("int16"),
        converter<int>("int32"),
        converter<long long>("int64"),
        converter<signed char>("int8"),
        converter<unsigned char>("uint8"),
        converter<unsigned short>("uint16"),
        converter<unsigned int>("uint32"),
        converter<unsigned long long>("uint64"),
        converter<float>("float"),
        converter<double>("double"),
        converter<long double>("long double"),
    };
}

} // namespace zel::serialization::impl
