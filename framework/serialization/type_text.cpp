// type_text.cpp: class names in messages (see type_text.h).
#include "framework/serialization/type_text.h"

#include <cstring>

namespace zel::serialization {

// Builds the class name used in messages, with a space before the closing bracket when the native
// name ends in one.
std::string class_text(const char* class_template, const char* native_name) {
    std::string text = std::string("zel::serialization::") + class_template + "<" + native_name;
    const size_t length = std::strlen(native_name);
    // The length test keeps the index from wrapping round for an empty name.
    if (length != 0 && native_name[length - 1] == '>') {
        text += ' ';
    }
    return text + ">";
}

} // namespace zel::serialization
