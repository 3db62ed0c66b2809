#include "app/submission/support_articles.h"

#include "app/submission/service_endpoints.h"

namespace zel::app {

namespace {

struct language_code {
    WORD primary;
    const wchar_t* first_brand_site_path;  // below first_brand_site
    const wchar_t* code;                   // of the other brands' support-article base
};

// The first brand has no Japanese or Dutch site; the other brands' Dutch code is keyed by 98,
// as the other brands' sites have always done.
const language_code language_codes[] = {
    {5, L"cs-cz/", L"cs"},  {7, L"de-de/", L"de"},  {10, L"es-es/", L"es"}, {12, L"fr-fr/", L"fr"},
    {16, L"it-it/", L"it"}, {17, nullptr, L"ja"},   {21, L"pl-pl/", L"pl"}, {22, L"pt-br/", L"pt"},
    {25, L"ru-ru/", nullptr}, {98, nullptr, L"nl"},
};

const language_code* code_of(LANGID language) {
    for (const language_code& entry : language_codes) {
        if (entry.primary == PRIMARYLANGID(language)) {
            return &entry;
        }
    }
    return nullptr;
}

const wchar_t* article_name(support_article article, bool first_brand) {
    switch (article) {
    case support_article::support_file:
        return first_brand ? L"support/caseloom" : L"Caseloom-support-file";
    case support_article::download:
        return first_brand ? L"download" : L"Download";
    case support_article::upgrade_troubleshooting:
        return first_brand ? L"support/upgrade-troubleshooting" : L"Upgrade-troubleshooting";
    case support_article::service:
        // The other brands have no article of their own on the service.
        return first_brand ? L"support/antivirus-service" : L"Upgrade-troubleshooting";
    case support_article::other_antivirus:
        return first_brand ? L"support/other-antivirus" : L"Other-antivirus-software";
    }
    return L"";
}

} // namespace

std::wstring support_article_address(support_article article, int32_t brand, LANGID language) {
    const language_code* code = code_of(language);
    if (brand == 1) {
        const wchar_t* path = code != nullptr && code->first_brand_site_path != nullptr ? code->first_brand_site_path
                                                                                         : L"en-us/";
        return std::wstring(first_brand_site) + path + article_name(article, true);
    }
    const wchar_t* language_text = code != nullptr && code->code != nullptr ? code->code : L"en";
    return std::wstring(support_article_base) + language_text + L"&urlName=" + article_name(article, false);
}

} // namespace zel::app
