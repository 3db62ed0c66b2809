// base64_decode.cpp: see base64_decode.h; the decoding itself is the foundation's.
#include "framework/net/model/base64_decode.h"

#include "framework/core/text/base64.h"

namespace zel::net {

std::vector<uint8_t> base64Decode(const wchar_t* text, size_t count) {
    if (text == nullptr) {
        return {};
    }
    return base64_decode(std::wstring_view(text, count));
}

} // namespace zel::net
