// http_headers.cpp: the header map (see http_headers.h).
#include "framework/net/model/http_headers.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/text/string_conversion.h"
#include "framework/core/text/string_split.h"

#include <algorithm>
#include <cstring>

#include <windows.h>

namespace zel::net {

namespace {

// Stores headers in a map ordered by a case-insensitive name comparison, which decides both which
// names are one entry and the order of the output lines. Raw response text is split into lines,
// each is cut at its first colon, and the pieces go through the same joining add as single
// headers.
char lower_ascii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

int compare_header_names(const char* left, const char* right, int left_length, int right_length) {
    if (left == nullptr) {
        throw exceptions::fatal(ERROR_INVALID_PARAMETER, "nocase::compare left nullparam");
    }
    if (right == nullptr) {
        throw exceptions::fatal(ERROR_INVALID_PARAMETER, "nocase::compare right nullparam");
    }
    // A negative length means NUL-terminated text; otherwise the count is trusted and the text
    // needs no NUL.
    const size_t left_size = left_length < 0 ? std::strlen(left) : static_cast<size_t>(left_length);
    const size_t right_size = right_length < 0 ? std::strlen(right) : static_cast<size_t>(right_length);
    const size_t shorter = std::min(left_size, right_size);
    for (size_t i = 0; i < shorter; ++i) {
        // Signed comparison puts bytes from 0x80 up before ASCII: 0xC3 counts as -61 and sorts
        // ahead of 'a', which is 97. The map's order depends on it.
        const auto l = static_cast<signed char>(lower_ascii(left[i]));
        const auto r = static_cast<signed char>(lower_ascii(right[i]));
        if (l != r) {
            return l < r ? -1 : 1;
        }
    }
    // With the common part equal, the shorter name sorts first: "Accept" comes before
    // "Accept-Encoding".
    if (left_size == right_size) {
        return 0;
    }
    return left_size < right_size ? -1 : 1;
}

bool header_name_less::operator()(std::string_view left, std::string_view right) const {
    // A default-constructed string_view has a null data pointer, on which compare_header_names
    // would throw; it is compared as an empty name instead.
    return compare_header_names(left.data() ? left.data() : "", right.data() ? right.data() : "",
                                static_cast<int>(left.size()), static_cast<int>(right.size())) < 0;
}

std::shared_ptr<HttpHeaders> HttpHeaders::create() {
    return std::make_shared<HttpHeaders>();
}

void HttpHeaders::add(const std::string& name, const std::string& value) {
    // emplace leaves an existing entry untouched, so the first spelling of the name survives and
    // where points at the value to extend.
    const auto [where, inserted] = headers_.emplace(name, value);
    if (!inserted) {
        where->second += ',';
        where->second += value;
    }
}

std::pair<std::string, std::string> HttpHeaders::find(const std::string& name) const {
    const auto where = headers_.find(name);
    if (where == headers_.end()) {
        return {};
    }
    return *where;
}

std::vector<std::string> HttpHeaders::to_lines() const {
    std::vector<std::string> lines;
    lines.reserve(headers_.size());
    for (const auto& [name, value] : headers_) {
        lines.push_back(name + ": " + value);
    }
    return lines;
}

std::vector<std::string> HttpHeaders::to_lines_except(const HttpHeaders& other) const {
    std::vector<std::string> lines;
    lines.reserve(headers_.size());
    for (const auto& [name, value] : headers_) {
        if (!other.contains(name)) {
            lines.push_back(name + ": " + value);
        }
    }
    return lines;
}

std::pair<std::string, std::string> HttpHeaders::split_line(std::string_view line) {
    // Later colons stay in the value: "Host: a:80" gives "Host" and "a:80". A line without a colon
    // becomes a name with an empty value.
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
        return {std::string(line), {}};
    }
    const size_t value_start = line.find_first_not_of(' ', colon + 1);
    return {std::string(line.substr(0, colon)),
            value_start == std::string_view::npos ? std::string() : std::string(line.substr(value_start))};
}

void HttpHeaders::parse_raw(const std::wstring& raw) {
    const std::vector<std::string> lines = strings::split_to_vector(to_narrow(raw), "\r\n", false);
    // Starts at 1 to pass over the status line; with no lines at all the loop does not run.
    for (size_t i = 1; i < lines.size(); ++i) {
        const auto [name, value] = split_line(lines[i]);
        add(name, value);
    }
}

} // namespace zel::net
