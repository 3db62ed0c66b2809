// support_articles.h: the addresses of the maker's support articles the window links to.
//
// Each use of an article has a role; each role has one article per brand. The first brand's
// address is its site for the UI language (a base per language, US English for the others)
// followed by the article; every other brand's is the support-article base, a two-letter
// language code, "&urlName=" and the article.
//
//   std::wstring address = zel::app::support_article_address(zel::app::support_article::download,
//                                                            brand, zel::app::ui_language());
#pragma once
#include <cstdint>
#include <string>
#include <windows.h>

namespace zel::app {

enum class support_article {
    support_file,             // the help and what-next links, the panels' links when made
    download,                 // the product is missing or out of date
    upgrade_troubleshooting,  // the version list is missing or unusable
    service,                  // the service check
    other_antivirus,          // the compatibility check failed
};

std::wstring support_article_address(support_article article, int32_t brand, LANGID language);

} // namespace zel::app
