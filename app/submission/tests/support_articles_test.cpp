// The support articles' addresses by role, brand and language.
#include "app/submission/support_articles.h"

#include <gtest/gtest.h>

namespace {

using zel::app::support_article;

// Brand 1 picks its site by the language of the LANGID, whose low ten bits hold the primary
// language and whose upper bits hold the region. 3082 and 2058 differ in the region alone (3082 =
// 3 * 1024 + 10, 2058 = 2 * 1024 + 10), and both must reach es-es.
TEST(SupportArticles, FirstBrandHasASitePerLanguage) {
    const std::pair<LANGID, const wchar_t*> cases[] = {
        {1029, L"https://www.velmora.example/cs-cz/download"},
        {1031, L"https://www.velmora.example/de-de/download"},
        {3082, L"https://www.velmora.example/es-es/download"},
        {2058, L"https://www.velmora.example/es-es/download"},
        {1046, L"https://www.velmora.example/pt-br/download"},
        {1049, L"https://www.velmora.example/ru-ru/download"},
        // No site of their own: US English.
        {1041, L"https://www.velmora.example/en-us/download"},
        {1043, L"https://www.velmora.example/en-us/download"},
        {1033, L"https://www.velmora.example/en-us/download"},
    };
    for (const auto& [language, expected] : cases) {
        EXPECT_EQ(zel::app::support_article_address(support_article::download, 1, language), expected) << language;
    }
}

// The languages differ from the first brand's: Japanese (1041) has a code here but no site there,
// Russian (1049) the reverse. Changing one brand's choice must therefore not carry over to the
// other.
TEST(SupportArticles, OtherBrandsTakeALanguageCode) {
    const std::pair<LANGID, const wchar_t*> cases[] = {
        {1041, L"ja"}, {1049, L"en"}, {1043, L"en"}, {1046, L"pt"}, {1045, L"pl"}, {1033, L"en"},
    };
    // The whole address is compared, so the order of the two query parameters counts as well as
    // the code between them.
    for (const auto& [language, code] : cases) {
        EXPECT_EQ(zel::app::support_article_address(support_article::other_antivirus, 2, language),
                  std::wstring(L"https://support.caseloom.example/article?language=") + code +
                      L"&urlName=Other-antivirus-software")
            << language;
    }
    // The Dutch code is keyed by 98, not by Dutch's 19.
    EXPECT_NE(zel::app::support_article_address(support_article::download, 3, MAKELANGID(98, 1)).find(L"=nl&"),
              std::wstring::npos);
}

TEST(SupportArticles, EachRoleHasItsArticle) {
    const support_article roles[] = {support_article::support_file, support_article::download,
                                     support_article::upgrade_troubleshooting, support_article::service,
                                     support_article::other_antivirus};
    // Starting b at a + 1 compares each pair once and no role with itself: five roles give ten
    // pairs. A role added to the enumeration is covered once it is also listed in the array.
    for (std::size_t a = 0; a < std::size(roles); ++a) {
        for (std::size_t b = a + 1; b < std::size(roles); ++b) {
            // Brand 1 is used because its five addresses all differ; brand 2 shares one address
            // between two roles.
            EXPECT_NE(zel::app::support_article_address(roles[a], 1, 1033),
                      zel::app::support_article_address(roles[b], 1, 1033));
        }
    }
    // The second brand has no service article of its own.
    EXPECT_EQ(zel::app::support_article_address(support_article::service, 2, 1033),
              zel::app::support_article_address(support_article::upgrade_troubleshooting, 2, 1033));
}

} // namespace
