// http_headers.h: zel::net::HttpHeaders, the header map of requests and responses.
//
// Names compare without regard to the case of ASCII letters, so "Accept" and "accept" are one
// entry, which keeps the case it was first added with; iteration is in case-insensitive
// alphabetical order. add joins a repeated header to the earlier value with ","; the subscript
// replaces it. Always held by shared pointer.
//
//   auto headers = zel::net::HttpHeaders::create();
//   headers->add("Set-Cookie", "a=1");
//   headers->add("set-cookie", "b=2");    // one entry "Set-Cookie": "a=1,b=2"
//   (*headers)["Accept"] = "*/*";
//   headers->to_lines();                 // {"Accept: */*", "Set-Cookie: a=1,b=2"}
#pragma once
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zel::net {

// Compares two header names ignoring the case of A-Z (other bytes as signed chars); a length
// of -1 reads up to the NUL. Returns -1, 0 or 1; a null text throws zel::exceptions::fatal (87).
int compare_header_names(const char* left, const char* right, int left_length = -1, int right_length = -1);

struct header_name_less {
    using is_transparent = void;
    bool operator()(std::string_view left, std::string_view right) const;
};

class HttpHeaders {
public:
    using map_type = std::map<std::string, std::string, header_name_less>;
    using value_type = map_type::value_type;

    static std::shared_ptr<HttpHeaders> create();

    // Adds a header, joining a repeated name's value to the earlier one with ",".
    void add(const std::string& name, const std::string& value);
    // The stored {name, value}, or two empty texts when absent.
    std::pair<std::string, std::string> find(const std::string& name) const;
    bool contains(std::string_view name) const { return headers_.find(name) != headers_.end(); }
    // The value under the name, inserted empty first when absent.
    std::string& operator[](const std::string& name) { return headers_[name]; }
    void clear() { headers_.clear(); }
    bool empty() const { return headers_.empty(); }
    size_t size() const { return headers_.size(); }

    // "name: value" per entry, in map order.
    std::vector<std::string> to_lines() const;
    // The same, leaving out the names present in `other`.
    std::vector<std::string> to_lines_except(const HttpHeaders& other) const;

    // Adds every header line of a raw block (the first line is the status line and is skipped).
    void parse_raw(const std::wstring& raw);
    // Name before the first ":"; value from the first character after it that is not a blank.
    static std::pair<std::string, std::string> split_line(std::string_view line);

    map_type::const_iterator begin() const { return headers_.begin(); }
    map_type::const_iterator end() const { return headers_.end(); }

private:
    map_type headers_;
};

} // namespace zel::net
