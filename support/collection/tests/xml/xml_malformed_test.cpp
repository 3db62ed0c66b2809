// xml_malformed_test.cpp: malformed and hostile input gives an outcome code, never a crash or a
// hang: unclosed and mismatched tags, bad entities, truncated texts, deep nesting, huge
// attributes, and a bounded seeded random-input run.
#include "support/collection/tests/xml/xml_test_corpus.h"
#include "support/collection/xml/xml_node.h"

#include <gtest/gtest.h>

#include <array>
#include <cwchar>
#include <random>
#include <set>
#include <string>

#include <windows.h>

namespace {

// Feeds the parser broken, truncated, huge and random documents and checks that each parse ends in
// a known code instead of a crash. The parses of the table, the prefixes and the random run go
// through expect_sound_outcome, which ties the code, the returned node and the reported place
// together. The random run also hands the trees it gets to expect_written_as_counted, which writes
// them in two passes and parses the result again. The table, depth and random tests read liveNodes
// before their first parse and again when their handles are gone, so a leaked node shows.
struct malformed_case {
    const char* label;
    std::wstring text;
    XmlError error;
};

std::wstring repeated(std::wstring_view piece, size_t count) {
    std::wstring text;
    text.reserve(piece.size() * count);
    for (size_t i = 0; i < count; ++i) {
        text += piece;
    }
    return text;
}

// Each value repeats the index in its name, so an attribute can be checked by its index: a count
// of 2 gives <a n0='0' n1='1'/>.
std::wstring many_attributes(size_t count) {
    std::wstring text = L"<a";
    for (size_t i = 0; i < count; ++i) {
        text += L" n" + std::to_wstring(i) + L"='" + std::to_wstring(i) + L"'";
    }
    return text + L"/>";
}

// The codes a parse can give; the others belong to files, base64 and the tree writer.
const std::set<XmlError> parse_codes = {
    XmlError::none, XmlError::unmatched_end_tag_warning, XmlError::missing_start_tag_name,
    XmlError::missing_end_tag_name, XmlError::unmatched_end_tag, XmlError::unmatched_clear_tag_end,
    XmlError::unexpected_token, XmlError::first_tag_not_found, XmlError::unknown_character_entity,
};

// What every parse must satisfy, whatever its input.
void expect_sound_outcome(const XmlNode& node, const XmlResults& results, const std::string& label) {
    ASSERT_TRUE(parse_codes.count(results.error)) << label << ": code " << static_cast<int>(results.error);
    // A warning still returns the tree, while an error must return the empty node, so callers can
    // rely on isEmpty and the code agreeing.
    EXPECT_EQ(node.isEmpty(), !zel::xml::keeps_tree(results.error)) << label;
    // These two codes come without a place: success leaves the caller's values alone, and a
    // missing top tag belongs to no position. For the others, line and column count from 1.
    if (results.error != XmlError::none && results.error != XmlError::first_tag_not_found) {
        EXPECT_GE(results.line, 1) << label;
        EXPECT_GE(results.column, 1) << label;
    }
}

TEST(XmlMalformed, TableGivesCodesNotCrashes) {
    const malformed_case cases[] = {
        {"unclosed elements", L"<a><b><c>", XmlError::unmatched_end_tag_warning},
        {"unclosed start tag", L"<a", XmlError::unexpected_token},
        {"lone '<'", L"<", XmlError::missing_start_tag_name},
        {"attribute name at the end", L"<a x", XmlError::unexpected_token},
        {"equals at the end", L"<a x=", XmlError::unexpected_token},
        {"unterminated quote", L"<a x='1", XmlError::unexpected_token},
        {"lone end-tag start", L"</", XmlError::missing_end_tag_name},
        {"end tag cut short", L"<a></a", XmlError::missing_end_tag_name},
        {"unknown entity", L"<a>&bogus;</a>", XmlError::unknown_character_entity},
        {"bad hexadecimal reference", L"<a>&#xZZ;</a>", XmlError::unknown_character_entity},
        {"reference without ';'", L"<a>&#12</a>", XmlError::unknown_character_entity},
        {"bare ampersand in a value", L"<a x='&'/>", XmlError::unknown_character_entity},
        {"bare ampersand in a text", L"<a>&</a>", XmlError::unknown_character_entity},
        {"mismatched end tag", L"<a></b>", XmlError::unmatched_end_tag},
        {"mismatch below the top", L"<a><b></c></a>", XmlError::unmatched_end_tag},
        {"text cut short", L"<a>text", XmlError::unmatched_end_tag_warning},
        {"CDATA cut short", L"<a><![CDATA[abc", XmlError::unmatched_clear_tag_end},
        {"comment cut short", L"<a><!-- x", XmlError::unmatched_clear_tag_end},
        {"DOCTYPE subset cut short", L"<!DOCTYPE a [ <!ENTITY", XmlError::unmatched_clear_tag_end},
        {"declaration cut short", L"<?xml version='1.0'", XmlError::unexpected_token},
        {"deeply nested, never closed", repeated(L"<a>", 100000), XmlError::unmatched_end_tag_warning},
        {"deeply nested, wrongly closed", repeated(L"<a>", 50000) + L"</b>", XmlError::unmatched_end_tag},
        {"huge quoted value", L"<a x='" + std::wstring(1 << 20, L'v') + L"'/>", XmlError::none},
        {"huge unquoted value", L"<a x=" + std::wstring(1 << 20, L'v') + L"/>", XmlError::none},
        {"huge value never closed", L"<a x='" + std::wstring(1 << 20, L'v'), XmlError::unexpected_token},
        {"huge text of references", L"<a>" + repeated(L"&#x41;", 100000) + L"</a>", XmlError::none},
        {"many attributes", many_attributes(20000), XmlError::none},
        {"many quotes", L"<a>" + repeated(L"\"'", 100000) + L"</a>", XmlError::none},
    };
    const int32_t nodes_before = XmlNode::liveNodes();
    for (const malformed_case& row : cases) {
        XmlResults results;
        const XmlNode node = XmlNode::parseText(row.text.c_str(), nullptr, &results);
        EXPECT_EQ(results.error, row.error) << row.label;
        expect_sound_outcome(node, results, row.label);
    }
    EXPECT_EQ(XmlNode::liveNodes(), nodes_before);
}

TEST(XmlMalformed, HugeValuesArriveWhole) {
    const XmlNode quoted = XmlNode::parseText((L"<a x='" + std::wstring(1 << 20, L'v') + L"'/>").c_str(), nullptr,
                                              nullptr);
    ASSERT_EQ(quoted.attributeCount(), 1);
    // 1 << 20 is 1048576 characters; a fixed-size buffer or a shortened length on the way would
    // show here.
    EXPECT_EQ(quoted.attribute(0)->value->size(), size_t{1} << 20);
    const XmlNode many = XmlNode::parseText(many_attributes(20000).c_str(), nullptr, nullptr);
    ASSERT_EQ(many.attributeCount(), 20000);
    EXPECT_EQ(*many.attribute(19999)->value, L"19999");
}

// Depth is limited by memory only: parsing, writing and freeing walk without recursion.
TEST(XmlMalformed, DeepDocumentsParseWriteAndFree) {
    constexpr size_t depth = 50000;
    const std::wstring text = repeated(L"<a>", depth) + L"x" + repeated(L"</a>", depth);
    const int32_t nodes_before = XmlNode::liveNodes();
    {
        XmlResults results;
        const XmlNode root = XmlNode::parseText(text.c_str(), nullptr, &results);
        ASSERT_EQ(results.error, XmlError::none);
        // With one top element and no top tag asked for, the element itself is the result, so the
        // 50000 nodes counted are exactly the elements, with no document node left over.
        EXPECT_EQ(XmlNode::liveNodes(), nodes_before + static_cast<int32_t>(depth));
        XmlNode deepest = root;
        for (size_t level = 1; level < depth; ++level) {
            deepest = deepest.child(0);
        }
        EXPECT_EQ(*deepest.text(0), L"x");
        // Level -1 writes without line breaks or indentation, so the output can be compared with
        // the input character by character.
        EXPECT_EQ(root.toString(-1), text);
    }
    EXPECT_EQ(XmlNode::liveNodes(), nodes_before);
}

TEST(XmlMalformed, EveryPrefixOfADocumentParses) {
    for (const std::wstring& document : zel::xml::test::handwritten_documents()) {
        // The bound is inclusive, so the empty text and the whole document are parsed too, besides
        // the cuts in between, which may fall inside a tag, a quote or an entity.
        for (size_t length = 0; length <= document.size(); ++length) {
            const std::wstring prefix = document.substr(0, length);
            XmlResults results;
            const XmlNode node = XmlNode::parseText(prefix.c_str(), nullptr, &results);
            expect_sound_outcome(node, results, testing::PrintToString(prefix));
        }
    }
}

// writeString's counting pass and writing pass agree: the text fills exactly the counted
// characters, the NUL follows, nothing beyond is touched; the text parses again soundly.
void expect_written_as_counted(const XmlNode& node, int level, const std::string& label) {
    constexpr wchar_t untouched = 0x7777; // never in the generated inputs
    // A null buffer makes writeString count only; the result leaves out the terminating NUL.
    const size_t count = XmlNode::writeString(node, nullptr, level);
    // Two characters more than counted: one for the NUL and one as a guard. For the tree of <a/>
    // at level -1 the count is 4, so buffer[4] must be the NUL and buffer[5] must still hold the
    // guard value.
    std::wstring buffer(count + 2, untouched);
    EXPECT_EQ(XmlNode::writeString(node, buffer.data(), level), count) << label;
    EXPECT_EQ(buffer[count], L'\0') << label;
    EXPECT_EQ(buffer[count + 1], untouched) << label << ": written past the counted length";
    EXPECT_EQ(std::wcslen(buffer.c_str()), count) << label << ": the text stops early";
    XmlResults results;
    const XmlNode again = XmlNode::parseText(buffer.c_str(), nullptr, &results);
    expect_sound_outcome(again, results, label + " (as written)");
}

// Mutated corpus documents and token soup, for a few seconds at most from a fixed seed. Every
// parse ends with a sound outcome, trees that come back can be written, and nothing leaks.
TEST(XmlMalformed, SeededRandomInputsFindNoCrash) {
    static constexpr std::array<std::wstring_view, 24> pieces = {
        L"<", L"</", L"<?", L"/>", L">", L"=", L"\"", L"'", L"&", L"&#x", L"&#", L"&amp;", L";", L"<!--", L"-->",
        L"<![CDATA[", L"]]>", L"<!DOCTYPE", L"<PRE>", L"</PRE>", L"<script>", L" ", L"\n", L"a"};
    static constexpr std::array<wchar_t, 6> odd_characters = {0xD800, 0xDC00, 0xFFFF, 0x01, L'?', 0x4E2D};
    std::mt19937 random(0x5EED);
    // Gives an index from 0 to count - 1. The count must be at least 1, because 0 - 1 wraps to the
    // largest size_t.
    const auto pick = [&random](size_t count) { return std::uniform_int_distribution<size_t>(0, count - 1)(random); };
    std::vector<std::wstring> seeds = zel::xml::test::handwritten_documents();
    for (std::wstring& document : zel::xml::test::generated_documents(7, 40)) {
        seeds.push_back(std::move(document));
    }

    const int32_t nodes_before = XmlNode::liveNodes();
    // The deadline is read between runs, so it bounds the loop but can't interrupt a parse that
    // hangs.
    const ULONGLONG deadline = GetTickCount64() + 3000;
    size_t runs = 0;
    for (; runs < 100000 && GetTickCount64() < deadline; ++runs) {
        std::wstring text;
        // Every fifth run builds token soup of 0 to 39 pieces; the others take a corpus document
        // and make up to 4 edits. The divisors 5, 3 and 2 used in this loop share no factor, so 30
        // runs in a row bring up every mix of input kind, top tag and level.
        if (runs % 5 == 0) {
            for (size_t i = pick(40); i > 0; --i) {
                text += pieces[pick(pieces.size())];
            }
        } else {
            text = seeds[pick(seeds.size())];
            // An edit can empty the text, for one by resizing it to 0, and pick must not be given
            // 0, so the loop ends there.
            for (size_t mutations = 1 + pick(4); mutations > 0 && !text.empty(); --mutations) {
                const size_t at = pick(text.size());
                switch (pick(5)) {
                case 0: text[at] = odd_characters[pick(odd_characters.size())]; break;
                case 1: text.insert(at, pieces[pick(pieces.size())]); break;
                case 2: text.erase(at, 1 + pick(8)); break;
                case 3: text.resize(at); break;
                default: text.insert(at, text.substr(at, 1 + pick(16))); break;
                }
            }
        }
        XmlResults results;
        const XmlNode node = XmlNode::parseText(text.c_str(), runs % 3 == 0 ? L"a" : nullptr, &results);
        expect_sound_outcome(node, results, testing::PrintToString(text));
        if (!node.isEmpty()) {
            expect_written_as_counted(node, runs % 2 == 0 ? 0 : -1, testing::PrintToString(text));
        }
        // A failed ASSERT in a helper leaves only that helper, so the loop has to ask for it here
        // to stop after the first fatal failure.
        if (HasFatalFailure()) {
            break;
        }
    }
    // A run that the deadline cuts off after a handful of inputs must not pass as tested.
    EXPECT_GT(runs, 100u);
    EXPECT_EQ(XmlNode::liveNodes(), nodes_before);
    RecordProperty("random_inputs", static_cast<int>(runs));
}

} // namespace
