/*
 * Converts a text to UTF-8 and writes it to standard output with one WriteFile call.
 */
#include "app/main/console_output.h"

#include "framework/core/text/string_conversion.h"

#include <windows.h>

namespace zel::app {

bool print_result_to_console(const std::wstring& text) {
    const std::string utf8 = zel::to_narrow(std::wstring_view(text), CP_UTF8);
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (output == nullptr || output == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD written = 0;
    // An empty text succeeds without a write, though only where standard output exists; a partial
    // write counts as failure.
    return utf8.empty() ||
           (WriteFile(output, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr) && written == utf8.size());
}

} // namespace zel::app
