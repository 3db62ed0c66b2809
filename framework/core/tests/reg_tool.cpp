// reg_tool.cpp: reg.exe and sc.exe as outside witnesses (see reg_tool.h).
#include "framework/core/tests/reg_tool.h"

#include "framework/core/text/string_conversion.h"
#include "framework/core/tests/runner_test_support.h"

#include <sstream>

namespace zel::test_support {

namespace {

// Builds reg.exe and sc.exe command lines, runs them through run_captured and judges the outcome
// by exit code. For a value query the captured output is then searched line by line for the
// value's name, and the matching line is split into type and data.
std::string trim_line_end(std::string line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
        line.pop_back();
    }
    return line;
}

// reg.exe prints each value as "    <name>    <type>    <data>".
std::optional<reg_value_text> find_value_line(const std::string& output, const std::string& name) {
    std::istringstream lines(output);
    // The gap after the name makes the match whole: a query for "two" skips a line for "two_more".
    const std::string prefix = "    " + name + "    ";
    for (std::string line; std::getline(lines, line);) {
        line = trim_line_end(line);
        if (line.compare(0, prefix.size(), prefix) != 0) {
            continue;
        }
        const std::string rest = line.substr(prefix.size());
        // Only the first gap separates, so data with four spaces in a row stays whole: "REG_SZ
        // a    b" gives "REG_SZ" and "a    b".
        const std::size_t separator = rest.find("    ");
        if (separator == std::string::npos) {
            return reg_value_text{rest, ""};
        }
        return reg_value_text{rest.substr(0, separator), rest.substr(separator + 4)};
    }
    return std::nullopt;
}

} // namespace

std::optional<reg_value_text> reg_query_value(const std::wstring& key, const std::wstring& value,
                                              const std::wstring& view_switch) {
    const captured_run run =
        run_captured(L"reg.exe query \"" + key + L"\" /v \"" + value + L"\" " + view_switch);
    if (run.exit_code != 0) {
        return std::nullopt;
    }
    return find_value_line(output_text(run), to_narrow(value));
}

bool reg_key_exists(const std::wstring& key, const std::wstring& view_switch) {
    return run_captured(L"reg.exe query \"" + key + L"\" " + view_switch).exit_code == 0;
}

unsigned long run_sc(const std::wstring& arguments) {
    return run_captured(L"sc.exe " + arguments).exit_code;
}

} // namespace zel::test_support
