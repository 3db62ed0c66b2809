// log_tag.cpp: tags from wide names (see log_tag.h).
#include "framework/core/log/log_tag.h"

#include "framework/core/text/utf8.h"

#include <string>

namespace zel::log {

tag make_tag_from_wide(const wchar_t* name, size_t length) {
    if (name == nullptr) {
        return {};
    }
    const std::string narrow = utf16_to_utf8(std::wstring_view(name, length));
    return make_tag(narrow.data(), narrow.size());
}

} // namespace zel::log
