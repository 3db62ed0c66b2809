// Environment variables: values, the prefix's real variables, and the refusals (missing, empty,
// longer than a buffer of 32,768 characters) with their codes.
#include "framework/core/system/environment_variable.h"
#include "framework/core/exceptions/exceptions.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace zel::environment {
namespace {

constexpr const wchar_t* variable = L"ZEL_OSENV_TEST_VARIABLE";

// Sets the test variable for one test and removes it afterwards.
class environment_variable_test : public ::testing::Test {
protected:
    void TearDown() override { SetEnvironmentVariableW(variable, nullptr); }

    static void set(const std::wstring& value) { ASSERT_TRUE(SetEnvironmentVariableW(variable, value.c_str())); }

    // The error get_environment_variable throws, after a stale last error of 1234.
    static exceptions::error refusal() {
        SetLastError(1234);
        try {
            get_environment_variable(variable);
        } catch (const exceptions::error& e) {
            return e;
        }
        return exceptions::error(0xBAD, "no error");
    }
};

TEST_F(environment_variable_test, values_come_back_whole) {
    // 32,766 characters is the longest value Wine stores (see wine_cuts_long_values_when_they_are_set).
    for (const std::wstring& value : {std::wstring(L"x"), std::wstring(L"a b;C:\\\u00e9\u20ac"),
                                      std::wstring(32766, L'v')}) {
        set(value);
        const std::wstring read = get_environment_variable(variable);
        EXPECT_EQ(read.size(), value.size());
        EXPECT_TRUE(read == value) << value.size() << " characters";
    }
}

TEST_F(environment_variable_test, variables_of_the_prefix) {
    EXPECT_EQ(get_environment_variable(L"ProgramW6432"), L"C:\\Program Files");
    EXPECT_EQ(get_environment_variable(L"ProgramFiles"), L"C:\\Program Files (x86)") << "the 32-bit view";
}

TEST_F(environment_variable_test, missing_variable_throws_203) {
    const exceptions::error e = refusal();
    EXPECT_STREQ(e.what(), "Unable to retrieve environment variable 'ZEL_OSENV_TEST_VARIABLE'!");
    EXPECT_EQ(e.code(), ERROR_ENVVAR_NOT_FOUND);
}

TEST_F(environment_variable_test, empty_variable_throws_with_code_0_not_a_stale_one) {
    set(L"");
    const exceptions::error e = refusal();
    EXPECT_STREQ(e.what(), "Unable to retrieve environment variable 'ZEL_OSENV_TEST_VARIABLE'!");
    EXPECT_EQ(e.code(), 0);
}

TEST(environment_variable, results_that_do_not_fit_the_buffer_are_refused_not_cut) {
    const struct {
        uint32_t result;
        std::optional<uint32_t> length;
    } rows[] = {
        {0, std::nullopt},       // failed, or an empty value
        {1, 1u},
        {32767, 32767u},         // the longest value that fits with its terminator
        {32768, 32768u},
        {32769, std::nullopt},   // 32,768 characters: the size asked for includes the terminator
        {40001, std::nullopt},   // a 40,000-character value
    };
    for (const auto& row : rows) {
        EXPECT_EQ(detail::environment_value_length(row.result), row.length) << row.result;
    }
}

// Wine cuts a value when it is set (at 32,766 characters), so an over-long value never reaches
// the read there; the refusal above is what a real Windows shows.
TEST_F(environment_variable_test, wine_cuts_long_values_when_they_are_set) {
    set(std::wstring(40000, L'v'));
    EXPECT_EQ(get_environment_variable(variable).size(), 32766u);
}

} // namespace
} // namespace zel::environment
