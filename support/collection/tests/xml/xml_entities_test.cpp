// xml_entities_test.cpp: decoding of entities and numeric references, and the encoding that
// keeps written texts readable by any XML 1.0 reader.
#include "support/collection/xml/xml_entities.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

struct decode_case {
    const wchar_t* run;
    std::optional<std::wstring> decoded;
};

const decode_case decode_cases[] = {
    {L"plain", L"plain"},
    {L"&amp;&lt;&gt;&quot;&apos;", L"&<>\"'"},
    {L"&AMP;&Lt;", L"&<"},
    {L"&#65;&#x41;&#X41;", L"AAA"},
    {L"&#x10041;", L"A"},            // kept in 16 bits
    {L"&#131137;", L"A"},            // 0x20041 in decimal
    {L"&#;", std::wstring(1, L'\0')},
    {L"&#x;", std::wstring(1, L'\0')},
    {L"a&#x4e2d;b", L"a\u4e2db"},
    {L"&nbsp;", std::nullopt},
    {L"&amp", std::nullopt},         // the name needs its ';' inside the run
    {L"&#65", std::nullopt},         // no ';'
    {L"&#", std::nullopt},           // too short for a number, and no entity
    {L"&#1a;", std::nullopt},        // not a decimal digit
    {L"&#xG1;", std::nullopt},       // not a hexadecimal digit
    {L"x & y", std::nullopt},
};

TEST(XmlEntities, DecodeTable) {
    for (const decode_case& row : decode_cases) {
        EXPECT_EQ(zel::xml::decode_entities(row.run), row.decoded) << testing::PrintToString(std::wstring(row.run));
    }
}

std::wstring encoded(std::wstring_view text, zel::xml::encoding_context context) {
    zel::xml::text_sink counter(nullptr);
    zel::xml::put_encoded(counter, text, context);
    std::wstring result(counter.count(), L'?');
    zel::xml::text_sink writer(result.data());
    zel::xml::put_encoded(writer, text, context);
    EXPECT_EQ(writer.count(), counter.count());
    return result;
}

struct encode_case {
    std::wstring text;
    const wchar_t* as_text;
    const wchar_t* as_attribute;
};

const encode_case encode_cases[] = {
    {L"a&b<c>d\"e'f", L"a&amp;b&lt;c&gt;d&quot;e&apos;f", L"a&amp;b&lt;c&gt;d&quot;e&apos;f"},
    // Line ends and tabs: a reader keeps LF and tab in texts but turns them into blanks in
    // attribute values, and turns CR LF into LF everywhere.
    {L"x\r\ny\tz", L"x&#13;\ny\tz", L"x&#13;&#10;y&#9;z"},
    // Characters XML 1.0 does not allow become U+FFFD; a surrogate pair stays.
    {std::wstring(L"a\x01" L"b") + L'\0' + L"c", L"a\uFFFDb\uFFFDc", L"a\uFFFDb\uFFFDc"},
    {L"\x0B\x0C\x1F\xFFFE\xFFFF", L"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD", L"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
    {L"\xD83D\xDE00", L"\xD83D\xDE00", L"\xD83D\xDE00"},
    {L"\xD83Dx\xDE00", L"\uFFFDx\uFFFD", L"\uFFFDx\uFFFD"},
    {L"\xDE00\xD83D", L"\uFFFD\uFFFD", L"\uFFFD\uFFFD"},
    {L"\u00e9\u4e2d\uFFFD", L"\u00e9\u4e2d\uFFFD", L"\u00e9\u4e2d\uFFFD"},
};

TEST(XmlEntities, EncodeTable) {
    for (const encode_case& row : encode_cases) {
        EXPECT_EQ(encoded(row.text, zel::xml::encoding_context::text), row.as_text);
        EXPECT_EQ(encoded(row.text, zel::xml::encoding_context::attribute_value), row.as_attribute);
    }
}

TEST(XmlEntities, EncodedTextsDecodeBack) {
    const std::wstring text = L"<tag attr=\"v\"> & 'q'\r\n\tend";
    for (const auto context : {zel::xml::encoding_context::text, zel::xml::encoding_context::attribute_value}) {
        EXPECT_EQ(zel::xml::decode_entities(encoded(text, context)), text);
    }
}

} // namespace
