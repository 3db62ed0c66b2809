// details_link.h: the address of a link clicked in a details box.
//
// The box counts a paragraph end as one character, while its text (WM_GETTEXT) holds CR LF:
// a link's range is mapped onto the text by walking it, every CR LF counting as one position,
// so a link after any number of paragraphs comes out exactly.
//
//   std::wstring address = zel::app::text_of_box_range(box_text, link->chrg.cpMin, link->chrg.cpMax);
#pragma once
#include <string>

namespace zel::app {

// The range [first, last) of box positions in text; cut at the text's end.
std::wstring text_of_box_range(const std::wstring& text, long first, long last);

} // namespace zel::app
