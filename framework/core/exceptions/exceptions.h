// exceptions.h: the framework's two exception classes.
//
// zel::exceptions::error is a failure a caller may recover from (a file that cannot be opened, a
// value of the wrong type); zel::exceptions::fatal is a broken invariant or an invalid argument.
// Both carry a UTF-8 message, a code (Win32, NTSTATUS or HRESULT; -1 when none) and the code
// address right after the constructor's call, for diagnostics. Wide messages are converted to
// UTF-8 on the way in. Printf-style constructors format with zel::format (format.h).
//
//   throw zel::exceptions::error(ERROR_FILE_NOT_FOUND, L"No file " + name);
//   throw zel::exceptions::error(GetLastError(), "Unable to retrieve a path of the known folder (%d)!", csidl);
#pragma once
#include "framework/core/exceptions/format.h"
#include "framework/core/text/utf8.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

namespace zel::exceptions {

inline constexpr int32_t no_code = -1;

namespace detail {

// Common base of all framework exceptions. what() is "Unknown exception" when there is no
// message (the code-only constructor); an empty message stays empty.
class base : public std::exception {
public:
    const char* what() const noexcept override;
    int32_t code() const noexcept { return code_; }
    const void* return_address() const noexcept { return return_address_; }

protected:
    base(const void* return_address, int32_t code) noexcept;
    base(const void* return_address, int32_t code, std::string message);

private:
    std::optional<std::string> message_;
    const void* return_address_;
    int32_t code_;
};

std::string wide_message(const wchar_t* text);

} // namespace detail

class error : public detail::base {
public:
    explicit error(int32_t code);
    explicit error(const char* message);
    explicit error(const std::string& message);
    error(int32_t code, const char* message);
    error(int32_t code, const std::string& message);
    explicit error(const wchar_t* message);
    explicit error(const std::wstring& message);
    error(int32_t code, const wchar_t* message);
    error(int32_t code, const std::wstring& message);

    template <class Argument>
    [[gnu::noinline]] error(const char* format, Argument argument)
        : base(__builtin_return_address(0), no_code, zel::format(format, argument)) {}

    template <class Argument>
    [[gnu::noinline]] error(int32_t code, const char* format, Argument argument)
        : base(__builtin_return_address(0), code, zel::format(format, argument)) {}

    template <class Argument>
    [[gnu::noinline]] error(int32_t code, const wchar_t* format, Argument argument)
        : base(__builtin_return_address(0), code, zel::format_to_utf8(format, argument)) {}

protected:
    error(const void* return_address, int32_t code, std::string message)
        : base(return_address, code, std::move(message)) {}
};

class fatal : public detail::base {
public:
    // The destroyed-singleton form: code 0xC0000005, "Singleton already destroyed".
    fatal();
    explicit fatal(const char* message);
    explicit fatal(const std::string& message);
    fatal(int32_t code, const char* message);
    fatal(int32_t code, const std::string& message);

protected:
    fatal(const void* return_address, int32_t code, std::string message)
        : base(return_address, code, std::move(message)) {}
};

} // namespace zel::exceptions
