// exceptions.cpp: the framework exception classes (see exceptions.h).
#include "framework/core/exceptions/exceptions.h"

#include <cwchar>

// The constructors are kept out of line so that __builtin_return_address(0) names the code
// that constructs the exception, not a caller further up.
#define ZEL_CALLER __builtin_return_address(0)

namespace zel::exceptions {

namespace detail {

// Leaves message_ unset, which what() tells apart from a message that is set but empty.
base::base(const void* return_address, int32_t code) noexcept : return_address_(return_address), code_(code) {}

base::base(const void* return_address, int32_t code, std::string message)
    : message_(std::move(message)), return_address_(return_address), code_(code) {}

// The returned pointer refers to this object's own message, so it is valid only while the
// exception lives.
const char* base::what() const noexcept {
    return message_ ? message_->c_str() : "Unknown exception";
}

// A null text becomes an empty message, not an absent one, so what() then gives "" and not
// "Unknown exception".
std::string wide_message(const wchar_t* text) {
    if (text == nullptr) {
        return {};
    }
    // Conversion stops at the first null character here, while the std::wstring constructors hand
    // over the string's full length.
    return utf16_to_utf8(std::wstring_view(text, std::wcslen(text)));
}

} // namespace detail

// Each constructor reads the return address in its own frame and passes it down; read inside base,
// it would point back into these constructors. A new overload needs the same pattern and noinline.
[[gnu::noinline]] error::error(int32_t code) : base(ZEL_CALLER, code) {}
// The null check matters because building a std::string from a null pointer is undefined
// behaviour.
[[gnu::noinline]] error::error(const char* message) : base(ZEL_CALLER, no_code, message ? message : "") {}
[[gnu::noinline]] error::error(const std::string& message) : base(ZEL_CALLER, no_code, message) {}
[[gnu::noinline]] error::error(int32_t code, const char* message) : base(ZEL_CALLER, code, message ? message : "") {}
[[gnu::noinline]] error::error(int32_t code, const std::string& message) : base(ZEL_CALLER, code, message) {}
[[gnu::noinline]] error::error(const wchar_t* message) : base(ZEL_CALLER, no_code, detail::wide_message(message)) {}
[[gnu::noinline]] error::error(const std::wstring& message) : base(ZEL_CALLER, no_code, utf16_to_utf8(message)) {}
[[gnu::noinline]] error::error(int32_t code, const wchar_t* message)
    : base(ZEL_CALLER, code, detail::wide_message(message)) {}
[[gnu::noinline]] error::error(int32_t code, const std::wstring& message)
    : base(ZEL_CALLER, code, utf16_to_utf8(message)) {}

// The cast keeps the bit pattern of a value too large for int32_t, so code() returns -1073741819.
[[gnu::noinline]] fatal::fatal() : base(ZEL_CALLER, static_cast<int32_t>(0xC0000005), "Singleton already destroyed") {}
[[gnu::noinline]] fatal::fatal(const char* message) : base(ZEL_CALLER, no_code, message ? message : "") {}
[[gnu::noinline]] fatal::fatal(const std::string& message) : base(ZEL_CALLER, no_code, message) {}
[[gnu::noinline]] fatal::fatal(int32_t code, const char* message) : base(ZEL_CALLER, code, message ? message : "") {}
[[gnu::noinline]] fatal::fatal(int32_t code, const std::string& message) : base(ZEL_CALLER, code, message) {}

} // namespace zel::exceptions
