// article_link.h: a support article's address for this program's brand, in the UI language.
//
//   panel.set_link(zel::app::article_link(zel::app::support_article::download));
#pragma once
#include "app/submission/support_articles.h"

#include <string>

namespace zel::app {

// A program that knows no brand of its own links to the first brand's articles.
std::wstring article_link(support_article role);

} // namespace zel::app
