// xml_test_corpus.cpp: the well-formed documents of the XML tests (see xml_test_corpus.h).
#include "support/collection/tests/xml/xml_test_corpus.h"

#include "framework/core/exceptions/format.h"

#include <algorithm>
#include <array>
#include <random>
#include <string_view>

namespace zel::xml::test {

// The list is a function-local static, built on the first call and shared by every later one.
// Callers get a const reference and copy it when they want to add documents, as the round-trip
// test does.
const std::vector<std::wstring>& handwritten_documents() {
    static const std::vector<std::wstring> documents = {
        L"<root/>",
        L"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<root a=\"1\" b='two'>\n  <child>text</child>\n</root>",
        L"<p>Hello <b>bold</b> and <i>italic</i> text.</p>",
        L"<e attr=\"&lt;&gt;&amp;&quot;&apos;\">&lt;tag&gt; &amp; &#65;&#x42;&#233;</e>",
        L"<r><!-- a comment --><![CDATA[raw <stuff> & more]]><x/></r>",
        L"<ns:root xmlns:ns=\"urn:x\"><ns:item-1 a.b=\"c\" _u=\"v\"/></ns:root>",
        L"<donn\u00e9es cl\u00e9=\"valeur\">\u4e2d\u6587 \u0442\u0435\u043a\u0441\u0442 \U0001F600</donn\u00e9es>",
        L"<r>\n\t<a   x = \"1\"\n\ty='2' />\n\t<b></b>\n</r>\n",
        L"<a><b><c><d><e>deep</e></d></c></b></a>",
        L"<q>He said \"hi\" and it's fine > ok</q>",
        L"<!DOCTYPE note SYSTEM \"note.dtd\">\n<note><to>T</to></note>",
        L"<!-- top --><r/>",
        L"<a href=\"http://x/y?q=1&amp;r=2\" cmp='a>b' slash=\"/>\"/>",
        L"<a>&amp;</a>",
        L"<Root><GeneralNode SHORTDESC=\"PC1\" STATUS=\"-1\"><FolderNode SHORTDESC=\"Network Status\" STATUS=\"-1\">"
        L"<LeafNode SHORTDESC=\"External IP\" STATUS=\"-1\" DATA=\"1.2.3.4\" VALUETYPE=\"2\" VALUESIZE=\"16\"/>"
        L"</FolderNode></GeneralNode></Root>",
        L"<root>\r\n<variables><variable name=\"A\" value=\"%ProgramFiles%\\x\"/></variables>\r\n"
        L"<items category=\"info\"><item action=\"copyFile\" from=\"C:\\log\\*.log\"/></items></root>",
        L"<m>one<![CDATA[two]]>three<!--four-->five<n/>six</m>",
    };
    return documents;
}

namespace {

// The prefix in "ns:el" is never bound by an xmlns attribute in a generated document, so these
// names suit parsers that read a name with a colon as plain text.
constexpr std::array element_names = {L"item", L"node", L"Data_2", L"ns:el", L"a-b.c",
                                      L"x",    L"\u00fcber", L"T\u4e2d", L"GeneralNode", L"LeafNode"};
// Needs at least three different names: an element takes up to three of them, and a repeated
// attribute would make the document ill-formed.
constexpr std::array attribute_names = {L"id", L"name", L"xml:lang", L"v-1", L"_u", L"\u00e9t\u00e9", L"SHORTDESC",
                                        L"DATA"};
// No ']' (so "]]>" never appears) and no '-' (so comments never hold "--").
constexpr std::wstring_view plain_characters =
    L"abcXYZ019 !#$%()*+,./:;=?@^_`{|}~\u00e9\u00df\u4e2d\u0416\uFF21";

// One random engine feeds every choice, so adding, removing or reordering a draw changes all that
// follows it for a given seed. The standard fixes the sequence of std::mt19937 but not the results
// of uniform_int_distribution or shuffle, so a seed names the same documents only within one
// standard library.
class document_generator {
public:
    explicit document_generator(uint32_t seed) : random_(seed) {}

    // Keeps the order XML asks for: the declaration, if there is one, at the very start, then an
    // optional comment, then exactly one root element. Blanks may follow each part.
    std::wstring document() {
        std::wstring text;
        if (chance(3)) {
            text += L"<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + blank();
        }
        if (chance(4)) {
            text += L"<!--" + raw_text() + L"-->" + blank();
        }
        element(text, 0);
        return text + blank();
    }

private:
    // Uniform over 0 to count - 1, both included. The count must be at least 1, because 0 - 1
    // wraps to the largest size_t.
    size_t pick(size_t count) { return std::uniform_int_distribution<size_t>(0, count - 1)(random_); }
    // True once in one_in draws on average: chance(3) holds when pick(3) gives 0 out of 0, 1 and
    // 2.
    bool chance(size_t one_in) { return pick(one_in) == 0; }

    std::wstring blank() {
        static constexpr std::array blanks = {L"", L" ", L"\n", L"\n\t", L"  \t"};
        return blanks[pick(blanks.size())];
    }

    // Characters that need no encoding anywhere; never blanks at the ends.
    std::wstring raw_text() {
        std::wstring text;
        // At least one character, so a text, comment or CDATA section built from this is never
        // empty.
        const size_t length = 1 + pick(12);
        for (size_t i = 0; i < length; ++i) {
            wchar_t c = plain_characters[pick(plain_characters.size())];
            // Parsers may trim the ends of a text, so a space there would make the expected
            // reading depend on the parser. Spaces inside stay, even several in a row.
            if (c == L' ' && (i == 0 || i + 1 == length)) {
                c = L'k';
            }
            text += c;
        }
        // Outside the basic plane, so in UTF-16 it is a surrogate pair. It is appended as a string
        // because one 16-bit wchar_t can't hold it.
        if (chance(8)) {
            text += L"\U0001F600";
        }
        return text;
    }

    // A text with markup characters and references, encoded for its place: content, or an
    // attribute value in the given quote.
    std::wstring encoded_text(wchar_t quote) {
        // Raw text comes first and again after every piece, so a reference never stands at either
        // end and the last character is never blank. A quote of 0 means element content.
        std::wstring text = raw_text();
        const size_t pieces = pick(4);
        for (size_t i = 0; i < pieces; ++i) {
            switch (pick(8)) {
            case 0: text += L"&amp;"; break;
            case 1: text += L"&lt;"; break;
            // A bare '>' is legal in content except as the end of "]]>", which can't arise without
            // a ']' in the alphabet.
            case 2: text += quote == 0 ? L">" : L"&gt;"; break;
            // Only the quote that delimits the value has to be encoded; the other kind, and both
            // kinds in content, stay bare.
            case 3: text += quote == L'"' ? L"&quot;" : L"\""; break;
            case 4: text += quote == L'\'' ? L"&apos;" : L"'"; break;
            // Gives &#65; to &#90;, the letters A to Z.
            case 5: text += zel::support::format_wide(L"&#%u;", static_cast<unsigned>(L'A' + pick(26))); break;
            // Gives &#x4E00; to &#x4EFF;, each a single UTF-16 unit.
            case 6: text += zel::support::format_wide(L"&#x%X;", static_cast<unsigned>(0x4E00 + pick(0x100))); break;
            // Catches a parser that decodes twice: when the raw text that follows starts with
            // "#10;", the result "&#38;#10;" must read as the five characters &#10; and not as a
            // line feed.
            default: text += L"&#38;"; break;
            }
            text += raw_text();
        }
        return text;
    }

    void attributes(std::wstring& text) {
        // Shuffling a copy and taking names from its front gives a random choice without repeats.
        std::vector<const wchar_t*> names(attribute_names.begin(), attribute_names.end());
        std::shuffle(names.begin(), names.end(), random_);
        const size_t count = pick(4);
        for (size_t i = 0; i < count; ++i) {
            const wchar_t quote = chance(2) ? L'"' : L'\'';
            text += (chance(3) ? L"\n\t" : L" ") + std::wstring(names[i]) + (chance(4) ? L" = " : L"=") + quote +
                    encoded_text(quote) + quote;
        }
    }

    void element(std::wstring& text, int depth) {
        const std::wstring name = element_names[pick(element_names.size())];
        text += L"<" + name;
        attributes(text);
        // Elements at depth 5 get no items, which ends the recursion after six levels.
        const size_t items = depth < 5 ? pick(5) : 0;
        // About half of the elements without items close themselves; the others get a start and an
        // end tag, perhaps with blanks between.
        if (items == 0 && chance(2)) {
            text += chance(2) ? L"/>" : L" />";
            return;
        }
        text += L">";
        bool last_was_text = false;
        for (size_t i = 0; i < items; ++i) {
            text += blank();
            // Kind 3 is left out right after a text, because two texts with only blanks between
            // them would be one text to a parser.
            const size_t kind = pick(last_was_text ? 3 : 4);
            last_was_text = kind == 3;
            switch (kind) {
            case 0: element(text, depth + 1); break;
            // References are not decoded inside CDATA, so an "&amp;" produced here has to come
            // back as those five characters.
            case 1: text += L"<![CDATA[" + encoded_text(0) + L"]]>"; break;
            case 2: text += L"<!--" + raw_text() + L"-->"; break;
            default: text += encoded_text(0); break;
            }
        }
        text += blank() + L"</" + name + L">";
    }

    std::mt19937 random_;
};

} // namespace

std::vector<std::wstring> generated_documents(uint32_t seed, size_t count) {
    // One generator runs through the whole list, so a shorter list is the beginning of a longer
    // one from the same seed.
    document_generator generator(seed);
    std::vector<std::wstring> documents;
    for (size_t i = 0; i < count; ++i) {
        documents.push_back(generator.document());
    }
    return documents;
}

} // namespace zel::xml::test
