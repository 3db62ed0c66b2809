// caught_exception.h: what a call throws, for tests that check an exception's type, text and
// code without writing a try block around each call.
//
//   EXPECT_EQ(what_of([&] { holder.get(); }), "Object was already destroyed");
//   EXPECT_EQ(error_code_of([&] { rotate(); }), ERROR_ACCESS_DENIED);
//   const auto e = caught<zel::environment::platform_error>([&] { architecture_name(p); });
//   ASSERT_TRUE(e) << "no error";
//   EXPECT_STREQ(e->what(), "Unable to translate platform name (6)!");
#pragma once
#include "framework/core/exceptions/exceptions.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

namespace zel::test_support {

// A copy of the E that call throws; empty when it throws nothing. Other exceptions pass. (The
// copy is an E: ask for the type whose members the test reads.)
template <class E, class Call>
std::optional<E> caught(Call&& call) {
    try {
        call();
    } catch (const E& e) {
        return e;
    }
    return std::nullopt;
}

// The message of the standard exception that call throws, or "no exception".
template <class Call>
std::string what_of(Call&& call) {
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no exception";
}

// The code of the framework error that call throws, or 0 when it throws none.
template <class Call>
int32_t error_code_of(Call&& call) {
    try {
        call();
    } catch (const exceptions::error& e) {
        return e.code();
    }
    return 0;
}

} // namespace zel::test_support
