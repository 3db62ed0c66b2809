// The guard of the settings module's operations: a failure is never answered with 0.
#include "framework/settings/module/operation_guard.h"

#include "framework/core/exceptions/exceptions.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include <windows.h>

namespace zel::settings {
namespace {

// The guard passes a returned code through, answers a zel error with its own code, and answers
// another exception with the thread's last error. Where that would come out as 0, the answer is
// 1359.
TEST(OperationGuard, FailuresKeepTheirCodesAndNeverAnswerSuccess) {
    EXPECT_EQ(guarded("t", [] { return std::uint32_t{5}; }), 5u);
    EXPECT_EQ(guarded("t", []() -> std::uint32_t { throw exceptions::error(1804, "wrong kind"); }), 1804u);
    EXPECT_EQ(guarded("t", []() -> std::uint32_t {
                  // Set right before the throw, since the guard can learn this code only from the
                  // thread's last error.
                  SetLastError(ERROR_ACCESS_DENIED);
                  throw std::runtime_error("other");
              }),
              static_cast<std::uint32_t>(ERROR_ACCESS_DENIED));
    // What would be a success: a foreign exception with no last error, a zel error made with 0.
    EXPECT_EQ(guarded("t", []() -> std::uint32_t {
                  SetLastError(0);
                  throw std::runtime_error("no code");
              }),
              1359u);
    EXPECT_EQ(guarded("t", []() -> std::uint32_t { throw exceptions::error(0, "zero"); }), 1359u);
    EXPECT_EQ(guarded("t", []() -> std::uint32_t {
                  // Clears the last error again, so that no code left by an earlier call can stand
                  // in for the missing one.
                  SetLastError(0);
                  // An int is no std::exception, so only a handler for every type catches it.
                  throw 1;
              }),
              1359u);
}

TEST(OperationGuard, CopiesToBuffers) {
    struct row {
        std::wstring text;
        std::uint32_t size;
        std::uint32_t result;
        std::wstring held;
    };
    // The size counts the terminator: "ab" needs 3. Size 2 keeps "a", size 1 keeps only the
    // terminator, and both answer 122.
    for (const row& r : {row{L"", 1, 0, L""}, row{L"ab", 1, 122, L""}, row{L"ab", 2, 122, L"a"},
                         row{L"ab", 3, 0, L"ab"}, row{L"ab", 8, 0, L"ab"}}) {
        wchar_t buffer[8];
        // The filler holds no terminator, so the text compared below ends only where
        // copy_to_buffer ended it.
        std::fill(std::begin(buffer), std::end(buffer), L'#');
        EXPECT_EQ(copy_to_buffer(r.text, buffer, r.size), r.result) << r.size;
        EXPECT_EQ(std::wstring(buffer), r.held) << r.size;
    }
}

} // namespace
} // namespace zel::settings
