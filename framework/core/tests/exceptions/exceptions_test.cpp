// Framework exceptions: what each constructor stores, copies, wide text, return addresses.
#include "framework/core/exceptions/exceptions.h"
#include "framework/core/lifetime/lifetime_errors.h"

#include <gtest/gtest.h>

#include <cstring>

namespace zel::exceptions {
namespace {

// Checks what the framework's exceptions hold after construction, after conversion from wide text
// and after copying. A table pairs each constructor form with its expected code and message, and
// further tests cover UTF-8 output, Microsoft format widths, the recorded return address and the
// catch types. The table stores each exception as the common base class, so derived objects are
// sliced on the way in, and code and message must be held by that base to survive.
struct expectation {
    const char* name;
    detail::base exception;
    int32_t code;
    const char* what;
};

TEST(exceptions, constructors_store_code_and_message) {
    // Rows made without a code expect -1. Arguments after the message turn it into a printf-style
    // format, with or without a leading code.
    const expectation rows[] = {
        {"code alone", error(5), 5, "Unknown exception"},
        {"narrow message", error("no file"), -1, "no file"},
        {"std::string message", error(std::string("s")), -1, "s"},
        {"code and message", error(2, "missing"), 2, "missing"},
        {"wide message", error(L"wide"), -1, "wide"},
        {"code and wide message", error(3, std::wstring(L"w")), 3, "w"},
        {"format with one argument", error("value %d", 42), -1, "value 42"},
        {"code, format, argument", error(87, "Unable to retrieve a path of the known folder (%d)!", 26), 87,
         "Unable to retrieve a path of the known folder (26)!"},
        {"code, wide format, wide argument", error(13, L"name %s", L"x"), 13, "name x"},
        {"empty format gives an empty message", error(-1, "", 0), -1, ""},
        {"fatal message", fatal("broken"), -1, "broken"},
        {"fatal code and message", fatal(87, "bad argument"), 87, "bad argument"},
        {"destroyed singleton", fatal(), static_cast<int32_t>(0xC0000005), "Singleton already destroyed"},
        {"object creation error", lifetime::object_creation_error(), -1, "Object creation failed"},
        {"object already destroyed", lifetime::object_already_destroyed(), -1, "Object was already destroyed"},
    };
    for (const expectation& row : rows) {
        EXPECT_EQ(row.exception.code(), row.code) << row.name;
        EXPECT_STREQ(row.exception.what(), row.what) << row.name;
    }
    // As a signed 32-bit number 0xC0000005 is -1073741819, so code that compares the value has to
    // expect a negative one.
    EXPECT_LT(fatal().code(), 0) << "0xC0000005 is negative as a signed code";
}

TEST(exceptions, wide_text_outside_ascii_becomes_utf8) {
    const error e(L"M\u00fcller \u20ac \U0001F600");
    // The three characters outside ASCII take two, three and four bytes in UTF-8. The last is a
    // surrogate pair in UTF-16 and must be joined into one sequence, not converted half by half.
    EXPECT_STREQ(e.what(), "M\xc3\xbcller \xe2\x82\xac \xf0\x9f\x98\x80");
}

TEST(exceptions, wide_format_with_ms_conversions) {
    // In Microsoft's dialect a wide format's %s is wide and %S narrow.
    const error e(1, L"<%s>", L"\u00e9");
    EXPECT_STREQ(e.what(), "<\xc3\xa9>");
    const error narrow_argument(1, L"[%S]", "ab");
    EXPECT_STREQ(narrow_argument.what(), "[ab]");
}

TEST(exceptions, copies_duplicate_message_code_and_address) {
    const error original(7, "text");
    const error copy = original;
    EXPECT_STREQ(copy.what(), "text");
    // Different addresses mean that a copy does not depend on the original's text staying alive,
    // as a thrown exception may outlive the object it was copied from.
    EXPECT_NE(copy.what(), original.what()) << "the message text is duplicated";
    EXPECT_EQ(copy.code(), 7);
    EXPECT_EQ(copy.return_address(), original.return_address());
}

// Must not be inlined: the constructor call would then lie in the test's own code, and the address
// range checked below would mean nothing.
[[gnu::noinline]] error make_error_here(const void** after_call) {
    error e(1);
    *after_call = __builtin_return_address(0);
    return e;
}

TEST(exceptions, return_address_points_into_the_throwing_function) {
    const void* unused = nullptr;
    const error e = make_error_here(&unused);
    const auto address = reinterpret_cast<uintptr_t>(e.return_address());
    const auto function = reinterpret_cast<uintptr_t>(&make_error_here);
    // The recorded address is where the constructor returns to, so it lies after the function's
    // first byte. The limit of 256 bytes is a generous size for so small a function.
    EXPECT_GT(address, function);
    EXPECT_LT(address, function + 256) << "the address follows the constructor call in make_error_here";
}

TEST(exceptions, catchable_as_std_exception_and_as_base) {
    try {
        throw error(2, "x");
    } catch (const std::exception& e) {
        // The cast succeeds only if the object thrown still has its framework type behind the
        // standard interface, which is how a general handler can get at the code.
        const auto* base = dynamic_cast<const detail::base*>(&e);
        ASSERT_NE(base, nullptr);
        EXPECT_EQ(base->code(), 2);
    }
    try {
        // Caught as error, not by its own type: handlers for the general class must also receive
        // the lifetime errors.
        throw lifetime::object_creation_error();
    } catch (const error& e) {
        EXPECT_STREQ(e.what(), "Object creation failed");
    }
}

} // namespace
} // namespace zel::exceptions
