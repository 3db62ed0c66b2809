// registry_export_contents.cpp: whether a registry export holds what it must (see
// registry_export_contents.h).
#include "support/collection/registry_export_contents.h"

#include "framework/core/handles/handle.h"
#include "framework/core/text/nocase.h"

#include <algorithm>
#include <cwctype>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace zel::support_fwk {

namespace {

constexpr std::wstring_view first_line = L"\xFEFFWindows Registry Editor Version 5.00";

// The export's lines, read in pieces: an export can outgrow this process's memory. Each piece
// read is searched once for line ends, so a line of any length costs its length.
class line_reader {
public:
    explicit line_reader(HANDLE file) : file_(file), bytes_(64 * 1024) {}

    // The next line without its CR LF; nothing at the end. A last piece without CR LF is a line
    // of its own, and ended_inside_a_line() tells it.
    std::optional<std::wstring> next() {
        for (;;) {
            const size_t end = buffer_.find(L"\r\n", std::max(at_, searched_));
            if (end != std::wstring::npos) {
                std::wstring line = buffer_.substr(at_, end - at_);
                at_ = end + 2;
                return line;
            }
            // Everything up to the last character holds no line end; the last may be the CR of one.
            searched_ = buffer_.empty() ? 0 : buffer_.size() - 1;
            if (!fill()) {
                if (at_ == buffer_.size()) {
                    return std::nullopt;
                }
                inside_a_line_ = true;
                std::wstring line = buffer_.substr(at_);
                at_ = buffer_.size();
                return line;
            }
        }
    }

    bool ended_inside_a_line() const { return inside_a_line_ || odd_byte_; }

private:
    bool fill() {
        buffer_.erase(0, at_);
        searched_ -= std::min(searched_, at_);
        at_ = 0;
        DWORD read = 0;
        if (!ReadFile(file_, bytes_.data(), static_cast<DWORD>(bytes_.size()), &read, nullptr) || read == 0) {
            return false;
        }
        pending_.insert(pending_.end(), bytes_.begin(), bytes_.begin() + read);
        const size_t whole = pending_.size() / sizeof(wchar_t) * sizeof(wchar_t);
        buffer_.append(reinterpret_cast<const wchar_t*>(pending_.data()), whole / sizeof(wchar_t));
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<ptrdiff_t>(whole));
        odd_byte_ = !pending_.empty();
        return true;
    }

    HANDLE file_;
    std::vector<char> bytes_;
    std::wstring buffer_;
    size_t at_ = 0;       // where the pending line begins
    size_t searched_ = 0; // where the search for its end goes on
    std::vector<char> pending_;
    bool inside_a_line_ = false;
    bool odd_byte_ = false;
};

// A quoted text from at (its opening quote) to its closing quote, unescaped; the position after
// the closing quote, or npos when the text does not close.
size_t read_quoted(std::wstring_view line, size_t at, std::wstring* text) {
    for (size_t i = at + 1; i < line.size(); ++i) {
        if (line[i] == L'"') {
            return i + 1;
        }
        if (line[i] == L'\\' && i + 1 < line.size()) {
            ++i;
            if (text != nullptr) {
                *text += line[i] == L'n' ? L'\n' : line[i] == L'r' ? L'\r' : line[i];
            }
        } else if (text != nullptr) {
            *text += line[i];
        }
    }
    return std::wstring_view::npos;
}

// A quoted text read piece by piece, from its opening quote on, as read_quoted reads it whole.
class quoted_scan {
public:
    // The position in the piece after the closing quote, or npos while the text goes on.
    size_t take(std::wstring_view piece) {
        for (size_t i = 0; i < piece.size(); ++i) {
            if (!opened_) {
                opened_ = true;
            } else if (escaped_) {
                escaped_ = false;
            } else if (piece[i] == L'\\') {
                escaped_ = true;
            } else if (piece[i] == L'"') {
                return i + 1;
            }
        }
        return std::wstring_view::npos;
    }

private:
    bool opened_ = false;
    bool escaped_ = false;
};

bool is_hex(wchar_t c) {
    return std::iswxdigit(c) != 0;
}

// The bytes of a "hex" line's list ("01,02,\" or "  03,04"): their count, whether the list goes
// on in the next line; nothing when the list has another shape.
struct hex_list {
    size_t bytes = 0;
    bool continued = false;
};

std::optional<hex_list> read_hex_list(std::wstring_view list) {
    hex_list read;
    if (!list.empty() && list.back() == L'\\') {
        read.continued = true;
        list.remove_suffix(1);
    }
    for (size_t at = 0; at < list.size();) {
        if (at + 2 > list.size() || !is_hex(list[at]) || !is_hex(list[at + 1])) {
            return std::nullopt;
        }
        ++read.bytes;
        at += 2;
        if (at < list.size()) {
            if (list[at] != L',') {
                return std::nullopt;
            }
            ++at;
        }
    }
    // A list that goes on ends in a comma; one that ends does not.
    const bool ends_in_comma = !list.empty() && list.back() == L',';
    if (ends_in_comma != read.continued && read.bytes != 0) {
        return std::nullopt;
    }
    return read;
}

class export_reading {
public:
    explicit export_reading(exported_tree& tree) : tree_(tree) {}

    // False once the export has a line of another shape than reg.exe writes, said in why.
    bool take(const std::wstring& line) {
        if (!started_) {
            started_ = true;
            return line == first_line || refuse(L"does not begin as an export");
        }
        if (value_) {
            return continue_value(line);
        }
        if (line.empty()) {
            blank_ = true;
            in_key_ = false;
            return true;
        }
        const bool after_blank = std::exchange(blank_, false);
        if (line.front() == L'[' && line.back() == L']') {
            if (!after_blank) {
                return refuse(L"has the header of a key without the blank line before it: " + line);
            }
            in_key_ = true;
            const auto found = tree_.keys.find(nocase::fold(std::wstring_view(line).substr(1, line.size() - 2)));
            key_ = found != tree_.keys.end() ? &found->second : nullptr;
            if (key_ != nullptr) {
                seen_keys_.push_back(found->first);
            }
            return true;
        }
        if (!in_key_) {
            return refuse(L"has a line outside every key: " + line);
        }
        return start_value(line);
    }

    // What the export lacks at its end; empty when nothing.
    std::wstring lacking(bool ended_inside_a_line) {
        if (!started_) {
            return L"is empty";
        }
        if (ended_inside_a_line || value_ || !blank_) {
            return L"ends inside a key, without the blank line after its last key";
        }
        for (const std::wstring& seen : seen_keys_) {
            const auto key = tree_.keys.find(seen);
            if (key == tree_.keys.end()) {
                continue; // a header seen twice
            }
            if (!key->second.values.empty()) {
                return L"lacks " + std::to_wstring(key->second.values.size()) + L" value(s) of [" + key->second.path +
                       L"], such as '" + key->second.values.begin()->first + L"'";
            }
            tree_.keys.erase(key);
        }
        if (!tree_.keys.empty()) {
            return L"lacks " + std::to_wstring(tree_.keys.size()) + L" key(s), such as [" +
                   tree_.keys.begin()->second.path + L"]";
        }
        return {};
    }

    const std::wstring& why() const { return why_; }

private:
    // A value being read over several lines: a string that holds line ends, or a binary.
    struct open_value {
        std::optional<expected_value> expected;
        bool string = false;
        size_t bytes = 0;
    };

    bool refuse(const std::wstring& why) {
        why_ = why.size() > 300 ? why.substr(0, 300) + L"..." : why;
        return false;
    }

    bool start_value(const std::wstring& line) {
        std::wstring name;
        size_t at = 1;
        if (line.front() == L'"') {
            at = read_quoted(line, 0, &name);
        } else if (line.front() != L'@') {
            return refuse(L"has a line that is neither a key nor a value: " + line);
        }
        if (at == std::wstring::npos || at >= line.size() || line[at] != L'=') {
            return refuse(L"has a value cut before its data: " + line);
        }
        open_value value;
        if (key_ != nullptr) {
            const auto found = key_->values.find(nocase::fold(name));
            if (found != key_->values.end()) {
                value.expected = found->second;
                key_->values.erase(found);
            }
        }
        const std::wstring_view data = std::wstring_view(line).substr(at + 1);
        if (data.starts_with(L'"')) {
            value.string = true;
            value_ = value;
            return continue_string(data);
        }
        if (data.starts_with(L"dword:")) {
            const std::wstring_view digits = data.substr(6);
            bool shaped = digits.size() == 8;
            for (const wchar_t c : digits) {
                shaped = shaped && is_hex(c);
            }
            // Not held to the registry's size: Wine's reg.exe writes a "dword:" of eight digits for
            // a REG_DWORD of two bytes as well.
            if (!shaped) {
                return refuse(L"has a dword value cut: " + line);
            }
            return true;
        }
        const size_t colon = data.find(L':');
        if (!data.starts_with(L"hex") || colon == std::wstring_view::npos) {
            return refuse(L"has a value of no known form: " + line);
        }
        value_ = value;
        return continue_binary(data.substr(colon + 1), line);
    }

    bool continue_value(const std::wstring& line) {
        if (value_->string) {
            string_.take(L"\n");
            return continue_string(line);
        }
        if (!line.starts_with(L"  ")) {
            return refuse(L"has a binary value cut in its lines: " + line);
        }
        return continue_binary(std::wstring_view(line).substr(2), line);
    }

    // A string value closes at the end of a line; one that holds line ends goes on in the next.
    // Each line is read once, however many the value spans.
    bool continue_string(std::wstring_view data) {
        const size_t end = string_.take(data);
        if (end == std::wstring_view::npos) {
            return true;
        }
        const bool closed_at_the_end = end == data.size();
        string_ = {};
        value_.reset();
        return closed_at_the_end || refuse(L"has a string value cut or run into the next: " + std::wstring(data));
    }

    bool continue_binary(std::wstring_view list, const std::wstring& line) {
        const std::optional<hex_list> read = read_hex_list(list);
        if (!read) {
            return refuse(L"has a binary value cut in a line: " + line);
        }
        value_->bytes += read->bytes;
        if (read->continued) {
            return true;
        }
        const bool whole = !value_->expected || value_->expected->size == value_->bytes;
        value_.reset();
        return whole || refuse(L"has a binary value shorter or longer than the registry's: " + line);
    }

    exported_tree& tree_;
    bool started_ = false;
    bool blank_ = false;
    bool in_key_ = false;
    expected_key* key_ = nullptr;
    std::vector<std::wstring> seen_keys_;
    std::optional<open_value> value_;
    quoted_scan string_;
    std::wstring why_;
};

} // namespace

export_judgement judge_registry_export(const std::wstring& path, const exported_key& key, const tree_snapshot& before) {
    exported_tree tree = read_exported_tree(key, before);
    if (tree.endless) {
        return {export_contents::endless, L"its key leads back into itself through a registry link: no export of it "
                                          L"can end"};
    }
    const win::unique_handle file(CreateFileW(path.c_str(), GENERIC_READ,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                              OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file) {
        return {export_contents::cut, L"there is no export"};
    }
    line_reader lines(file.get());
    export_reading reading(tree);
    while (const std::optional<std::wstring> line = lines.next()) {
        if (!reading.take(*line)) {
            return {export_contents::cut, reading.why()};
        }
    }
    std::wstring lacking = reading.lacking(lines.ended_inside_a_line());
    if (!lacking.empty()) {
        return {export_contents::cut, lacking};
    }
    return {export_contents::whole, {}};
}

} // namespace zel::support_fwk
