/*
 * Cuts a link's address out of a box's text by turning both ends of its range into string indices.
 */
#include "app/ui/panels/details_link.h"

namespace zel::app {

namespace {

std::size_t index_of_position(const std::wstring& text, long position) {
    std::size_t index = 0;
    for (long at = 0; at < position && index < text.size(); ++at) {
        index += text.compare(index, 2, L"\r\n") == 0 ? 2 : 1;
    }
    return index;
}

} // namespace

std::wstring text_of_box_range(const std::wstring& text, long first, long last) {
    if (first < 0 || last <= first) {
        return {};
    }
    // In "ab\r\ncd" the range 3 to 5 maps to indices 4 and 6, giving "cd".
    const std::size_t begin = index_of_position(text, first);
    const std::size_t end = index_of_position(text, last);
    return text.substr(begin, end - begin);
}

} // namespace zel::app
