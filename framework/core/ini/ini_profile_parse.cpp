// ini_profile_parse.cpp: reading another program's INI text as the system's profile functions
// read it (GetPrivateProfileStringW), so that a key those functions give is given alike.
//
// Each line is trimmed of blanks at both ends; blank lines and ';' lines are skipped. A line that
// begins with '[' and holds a ']' is a header: the name is the text up to the last ']' (what
// follows it is ignored), trimmed. Any other line is a key: the name is the text before the
// first '=' and the value the text after it, both trimmed, and a line without '=' is a key
// without a value, which reads as missing. A null character ends a name or a value, and one pair
// of matching quotes around a value is removed. The functions look a name up in the first
// section of that name and the first key of that name in it, so later repetitions are read
// nowhere. Lines before the first header are the section with the empty name, which comes
// first. A key with the empty name cannot be asked for and is skipped.
#include "framework/core/ini/ini_parse_detail.h"

#include "framework/core/ini/ini_text_rules.h"

#include <map>
#include <set>
#include <string>

namespace zel::ini::detail {

namespace {

using name_set = std::set<std::wstring, nocase::less>;

class profile_reader {
public:
    explicit profile_reader(section& root) : root_(root) {}

    void header(std::wstring_view name) {
        const bool first = headers_.insert(std::wstring(name)).second;
        current_ = first ? &header_section(root_, name) : nullptr;
        in_first_section_ = first;
    }

    void key(std::wstring_view name, const std::wstring_view* value) {
        if (!in_first_section_ || name.empty()) {
            return;
        }
        if (current_ == nullptr) {
            // The lines before the first header: the section with the empty name.
            current_ = &root_.get_or_create_child(std::wstring());
        }
        if (!keys_[current_].insert(std::wstring(name)).second || value == nullptr) {
            return;
        }
        (*current_)[std::wstring(name)] = std::wstring(profile_reading_of_value(*value));
    }

private:
    section& root_;
    // The section with the empty name is there before any header, so "[]" names a second one.
    name_set headers_{std::wstring()};
    section* current_ = nullptr;
    bool in_first_section_ = true;
    std::map<const section*, name_set> keys_;
};

} // namespace

void parse_as_profile_functions(section& root, std::wstring_view text) {
    profile_reader reader(root);
    while (!text.empty()) {
        const std::wstring_view line = trim_profile_blanks(take_line(text));
        if (line.empty() || line.front() == L';') {
            continue;
        }
        if (line.front() == L'[') {
            if (const std::size_t close = line.rfind(L']'); close != std::wstring_view::npos) {
                reader.header(profile_reading_of_name(line.substr(1, close - 1)));
                continue;
            }
        }
        const std::size_t equals = line.find(L'=');
        if (equals == std::wstring_view::npos) {
            reader.key(profile_reading_of_name(line), nullptr);
            continue;
        }
        const std::wstring_view value = line.substr(equals + 1);
        reader.key(profile_reading_of_name(line.substr(0, equals)), &value);
    }
}

} // namespace zel::ini::detail
