/*
 * Asks Windows for its own text for a code into a fixed stack buffer, then strips the closing line
 * breaks before handing the text back.
 */
#include "framework/core/text/system_message.h"

#include <windows.h>

namespace zel {

std::wstring system_message(uint32_t code, uint16_t language) {
    wchar_t message[1024] = {};
    // Inserts are ignored because no arguments are passed, so a placeholder such as %1 stays in
    // the text as it is.
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                                  language, message, ARRAYSIZE(message), nullptr);
    while (length > 0 && (message[length - 1] == L'\r' || message[length - 1] == L'\n')) {
        --length;
    }
    return std::wstring(message, length);
}

} // namespace zel
