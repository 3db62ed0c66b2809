// serialization_test_support.cpp: helpers of the serialization tests.
#include "framework/serialization/tests/serialization_test_support.h"

#include "framework/core/text/hex_text.h"

#include <exception>

namespace zel::serialization::test {

// Turns a value's serialized bytes, or the exception an action throws, into text that a test can
// compare.
std::string blob_hex(const IData& data) {
    const uint8_t* bytes = nullptr;
    const uint32_t size = data.GetSerializedData(bytes);
    return bytes_to_hex(bytes, size);
}

std::string thrown_text(const std::function<void()>& action) {
    // An exception not derived from std::exception passes through to the caller.
    try {
        action();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

} // namespace zel::serialization::test
